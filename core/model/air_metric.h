#pragma once

#include <QJsonValue>
#include <QString>

#include <array>
#include <optional>

namespace nimbral {

struct DeviceSnapshot;

// The seven air readings, in the order the history and its CSV columns follow.
enum class AirMetric {
    pm25,
    pm10,
    temperature,
    humidity,
    voc,
    nitrogenDioxide,
    formaldehyde,
};

inline constexpr std::array<AirMetric, 7> kAllAirMetrics = {
    AirMetric::pm25,         AirMetric::pm10, AirMetric::temperature,
    AirMetric::humidity,     AirMetric::voc,  AirMetric::nitrogenDioxide,
    AirMetric::formaldehyde,
};

QString rawValue(AirMetric metric); // also its id
std::optional<AirMetric> airMetricFromRawValue(const QString& text);
QString title(AirMetric metric);
QString unit(AirMetric metric);

// The reading in the metric's unit, or nothing: only while the link is up, the sensor
// data and the key itself were reported 0 to 90 s before `now`, and the raw text is a
// clean non-negative number within the metric's plausible range.
std::optional<double> metricValue(AirMetric metric, const DeviceSnapshot& snapshot, double now);

QJsonValue toJson(AirMetric metric);
AirMetric airMetricFromJson(const QJsonValue& value, const QString& what); // throws

} // namespace nimbral
