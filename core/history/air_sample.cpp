#include "core/history/air_sample.h"

#include "core/util/json_fields.h"

#include <QJsonArray>

#include <bit>
#include <cmath>

namespace nimbral {

void AirValues::insert(AirMetric metric, double value) {
    present_ |= bit(metric);
    values_[static_cast<size_t>(metric)] = value;
}

std::optional<double> AirValues::value(AirMetric metric) const {
    if (!contains(metric)) {
        return std::nullopt;
    }
    return values_[static_cast<size_t>(metric)];
}

int AirValues::size() const {
    return std::popcount(present_);
}

bool AirValues::allFinite() const {
    for (AirMetric metric : kAllAirMetrics) {
        if (contains(metric) && !std::isfinite(values_[static_cast<size_t>(metric)])) {
            return false;
        }
    }
    return true;
}

bool operator==(const AirValues& a, const AirValues& b) {
    if (a.present_ != b.present_) {
        return false;
    }
    for (AirMetric metric : kAllAirMetrics) {
        const auto i = static_cast<size_t>(metric);
        if (a.contains(metric) && !(a.values_[i] == b.values_[i])) {
            return false;
        }
    }
    return true;
}

QJsonObject AirSample::toJson() const {
    QJsonArray values;
    for (AirMetric metric : kAllAirMetrics) {
        if (const std::optional<double> reading = values_.value(metric)) {
            values.append(rawValue(metric));
            values.append(*reading);
        }
    }
    QJsonObject object;
    object.insert(QStringLiteral("date"), date_ * 1000.0);
    object.insert(QStringLiteral("values"), values);
    return object;
}

AirSample AirSample::fromJson(const QJsonValue& value, const QString& what) {
    const QJsonObject object = json::toObject(value, what);
    const double milliseconds = json::requireDouble(object, "date");
    const QJsonArray pairs = json::requireArray(object, "values");
    if (pairs.size() % 2 != 0) {
        throw JsonDecodeError(
            QStringLiteral("\"%1.values\": expected metric and reading pairs").arg(what));
    }
    AirValues values;
    for (qsizetype i = 0; i < pairs.size(); i += 2) {
        const AirMetric metric = airMetricFromJson(pairs.at(i), what + QStringLiteral(".values"));
        const QJsonValue reading = pairs.at(i + 1);
        if (!reading.isDouble()) {
            throw JsonDecodeError(QStringLiteral("\"%1.values\": expected a number after \"%2\"")
                                      .arg(what, rawValue(metric)));
        }
        values.insert(metric, reading.toDouble());
    }
    return AirSample(milliseconds / 1000.0, values);
}

} // namespace nimbral
