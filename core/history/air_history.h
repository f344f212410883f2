#pragma once

#include "core/history/air_sample.h"

#include <QByteArray>
#include <QJsonValue>
#include <QString>

#include <vector>

namespace nimbral {

struct DeviceSnapshot;

// One purifier's air readings over time, the series behind the history chart and the CSV
// export. Kept at full resolution for a day, one sample per five minutes for thirty days,
// and never more than a week of minutes in all.
class AirHistory {
public:
    // Sensor data older than this (seconds, end included) is not recorded.
    static constexpr double kFreshness = 90.0;
    // Least sensor time between two recorded samples.
    static constexpr double kMinimumSpacing = 60.0;
    // Samples older than this are dropped (end included).
    static constexpr double kHorizon = 30.0 * 86'400.0;
    // Samples up to this age are never thinned (end included).
    static constexpr double kFullResolution = 86'400.0;
    // Older samples keep one per slot of this length, counted from 1970.
    static constexpr double kSlotLength = 300.0;
    static constexpr size_t kMaximumSamples = 10'080;

    AirHistory() = default;

    const std::vector<AirSample>& samples() const { return samples_; }

    // Appends a sample of the snapshot's fresh sensor readings, dated at the sensor
    // observation time, and thins the list. A disconnected or stale snapshot, one with no
    // readings, or one less than a minute after the last sample changes nothing.
    void record(const DeviceSnapshot& snapshot, double now);

    // Drops future, old, empty and non-finite samples, sorts by date, thins samples older
    // than a day to the newest of each five-minute slot and keeps the newest 10,080.
    void retain(double asOf);

    // Drops the samples dated at or before `through`, those that retention drops first;
    // returns how many went.
    size_t dropThrough(double through);

    // Appends {"samples":[...]} with the samples in list order; see AirSample for the form.
    void writeJson(QByteArray& out) const;
    QByteArray toJson() const;
    // Throws JsonDecodeError; the samples come back in file order, unchecked.
    static AirHistory fromJson(const QJsonValue& value,
                               const QString& what = QStringLiteral("history"));

    friend bool operator==(const AirHistory&, const AirHistory&) = default;

private:
    friend class AirHistoryFileReader;

    std::vector<AirSample> samples_;
};

} // namespace nimbral
