#include "core/history/air_sample.h"

#include "core/util/json_fields.h"

#include <QJsonArray>

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>

namespace nimbral {

void AirValues::insert(AirMetric metric, double value) {
    present_ |= bit(metric);
    values_[static_cast<size_t>(metric)] = value;
    // Slots without a reading hold 0.0, so all seven can be tested as they are.
    allFinite_ = std::all_of(values_.begin(), values_.end(),
                             [](double held) { return std::isfinite(held); });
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

namespace {

// The shortest text that reads back as the same double, as JSON allows it. JSON has no form
// for infinities and NaN; they are written as null, which no reader takes for a reading.
void writeNumber(QByteArray& out, double value) {
    if (!std::isfinite(value)) {
        out.append("null");
        return;
    }
    char buffer[32];
    // Whole numbers, such as most dates in milliseconds, as plain integers: the shortest
    // form alone would write 1796544000000 as 1.796544e+12.
    constexpr double kExactIntegers = 9007199254740992.0; // 2^53
    const auto result =
        std::trunc(value) == value && std::fabs(value) < kExactIntegers
            ? std::to_chars(buffer, buffer + sizeof buffer, static_cast<std::int64_t>(value))
            : std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, static_cast<qsizetype>(result.ptr - buffer));
}

// Each metric's key as it opens a pair in "values": "pm25", and so on.
const std::array<QByteArray, kAllAirMetrics.size()>& quotedKeys() {
    static const std::array<QByteArray, kAllAirMetrics.size()> keys = [] {
        std::array<QByteArray, kAllAirMetrics.size()> made;
        for (AirMetric metric : kAllAirMetrics) {
            made[static_cast<size_t>(metric)] = '"' + rawValue(metric).toLatin1() + "\",";
        }
        return made;
    }();
    return keys;
}

} // namespace

void AirSample::writeJson(QByteArray& out) const {
    out.append(R"({"date":)");
    writeNumber(out, date_ * 1000.0);
    out.append(R"(,"values":[)");
    bool first = true;
    for (AirMetric metric : kAllAirMetrics) {
        if (const std::optional<double> reading = values_.value(metric)) {
            if (!first) {
                out.append(',');
            }
            first = false;
            out.append(quotedKeys()[static_cast<size_t>(metric)]);
            writeNumber(out, *reading);
        }
    }
    out.append("]}");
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
