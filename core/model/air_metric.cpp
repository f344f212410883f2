/*
 * Maps each air metric to its id, display title, unit and the sensor keys it is read from, and
 * turns the purifier's raw sensor text into readings. A single static table, indexed by the enum's
 * value, backs every lookup, so its rows must stay in the same order as the enum. metricValue
 * combines freshness checks on the snapshot with per-metric scaling and range limits. The JSON
 * functions store a metric as its id and reject an unknown id with a JsonDecodeError.
 */
#include "core/model/air_metric.h"

#include "core/model/device_snapshot.h"
#include "core/util/json_fields.h"
#include "core/util/numbers.h"

#include <cmath>
#include <initializer_list>

namespace nimbral {
namespace {

struct MetricInfo {
    const char* id;
    const char16_t* title;
    const char16_t* unit;
    // Keys are tried in the order listed, so PM2.5 reads p25r before pm25.
    std::initializer_list<const char*> keys;
};

const MetricInfo& info(AirMetric metric) {
    static const MetricInfo table[] = {
        {"pm25", u"PM2.5", u"\u00B5g/m\u00B3", {"p25r", "pm25"}},
        {"pm10", u"PM10", u"\u00B5g/m\u00B3", {"p10r", "pm10"}},
        {"temperature", u"Temperature", u"\u00B0C", {"tact"}},
        {"humidity", u"Humidity", u"%", {"hact"}},
        {"voc", u"VOC", u"index", {"va10"}},
        {"nitrogenDioxide", u"NO\u2082", u"index", {"noxl"}},
        {"formaldehyde", u"Formaldehyde", u"mg/m\u00B3", {"hchr"}},
    };
    return table[static_cast<size_t>(metric)];
}

// A negative age means a time later than now, and it counts as stale too.
bool freshAge(double age) {
    return age >= 0.0 && age <= kFreshnessLimit;
}

} // namespace

QString rawValue(AirMetric metric) {
    return QString::fromLatin1(info(metric).id);
}

std::optional<AirMetric> airMetricFromRawValue(const QString& text) {
    // A case-sensitive search over the seven ids; "PM25" finds nothing.
    for (AirMetric metric : kAllAirMetrics) {
        if (text == QLatin1String(info(metric).id)) {
            return metric;
        }
    }
    return std::nullopt;
}

QString title(AirMetric metric) {
    return QString::fromUtf16(info(metric).title);
}

QString unit(AirMetric metric) {
    return QString::fromUtf16(info(metric).unit);
}

std::optional<double> metricValue(AirMetric metric, const DeviceSnapshot& snapshot, double now) {
    if (!snapshot.connected || !snapshot.sensorsAt || !freshAge(now - *snapshot.sensorsAt)) {
        return std::nullopt;
    }
    std::optional<double> raw;
    for (const char* keyName : info(metric).keys) {
        const QString key = QString::fromLatin1(keyName);
        // Per-key times are only checked when the snapshot carries any.
        if (!snapshot.sensorObservedAt.isEmpty()) {
            const auto at = snapshot.sensorObservedAt.constFind(key);
            if (at == snapshot.sensorObservedAt.constEnd() || !freshAge(now - at.value())) {
                continue;
            }
        }
        const auto text = snapshot.sensors.constFind(key);
        if (text == snapshot.sensors.constEnd()) {
            continue;
        }
        // If the text does not parse, raw goes back to empty and the loop moves on to the next
        // key.
        raw = parseNumber(text.value());
        if (raw) {
            break;
        }
    }
    // The first key that reads as a number decides, even when its value is unusable.
    if (!raw || !std::isfinite(*raw) || *raw < 0.0) {
        return std::nullopt;
    }
    const double v = *raw;
    switch (metric) {
    case AirMetric::temperature: {
        // The raw value is in tenths of a kelvin: 2950 gives 295.0 - 273.15 = 21.85 °C. Results
        // outside -40 to 80 °C are dropped.
        const double celsius = v / 10.0 - 273.15;
        if (celsius < -40.0 || celsius > 80.0) {
            return std::nullopt;
        }
        return celsius;
    }
    case AirMetric::humidity:
        if (v > 100.0) {
            return std::nullopt;
        }
        return v;
    case AirMetric::voc:
    case AirMetric::nitrogenDioxide:
        // These index values arrive scaled by ten, so a raw 35 reads as 3.5.
        return v / 10.0;
    case AirMetric::formaldehyde:
        // Formaldehyde arrives in thousandths, so a raw 12 reads as 0.012 mg/m³.
        return v / 1000.0;
    case AirMetric::pm25:
    case AirMetric::pm10:
        return v;
    }
    // Reached only for a value that matches none of the enumerators.
    return std::nullopt;
}

QJsonValue toJson(AirMetric metric) {
    return QJsonValue(rawValue(metric));
}

AirMetric airMetricFromJson(const QJsonValue& value, const QString& what) {
    const QString text = json::toString(value, what);
    const std::optional<AirMetric> metric = airMetricFromRawValue(text);
    if (!metric) {
        throw JsonDecodeError(QStringLiteral("\"%1\": unknown air metric \"%2\"").arg(what, text));
    }
    return *metric;
}

} // namespace nimbral
