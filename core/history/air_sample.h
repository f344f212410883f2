#pragma once

#include "core/model/air_metric.h"

#include <QByteArray>
#include <QJsonValue>
#include <QString>

#include <array>
#include <cstdint>
#include <optional>

namespace nimbral {

// The readings of one sample, at most one per metric, in display units. Held inline rather
// than as a tree map: a history holds ten thousand of these and is thinned on every purifier
// message, so samples must be cheap to copy and compare.
class AirValues {
public:
    void insert(AirMetric metric, double value);
    std::optional<double> value(AirMetric metric) const;
    bool contains(AirMetric metric) const { return (present_ & bit(metric)) != 0; }
    bool isEmpty() const { return present_ == 0; }
    int size() const;
    // Whether every held reading is a finite number. Worked out as readings are inserted:
    // it is asked for every sample on every thinning.
    bool allFinite() const { return allFinite_; }

    // The same metrics, each with a numerically equal reading.
    friend bool operator==(const AirValues& a, const AirValues& b);

private:
    static std::uint8_t bit(AirMetric metric) {
        return static_cast<std::uint8_t>(1u << static_cast<unsigned>(metric));
    }

    std::uint8_t present_ = 0;
    bool allFinite_ = true;
    std::array<double, kAllAirMetrics.size()> values_{}; // 0.0 where no reading is held
};

// One timestamped set of air readings of one purifier. `date` is when the purifier observed
// the sensor data behind the readings (wall-clock seconds since 1970), which also identifies
// the sample. Samples come only from AirHistory::record and from decoding.
class AirSample {
public:
    double date() const { return date_; }
    const AirValues& values() const { return values_; }
    double id() const { return date_; }

    friend bool operator==(const AirSample& a, const AirSample& b) {
        return a.date_ == b.date_ && a.values_ == b.values_;
    }

    // Appends {"date":<milliseconds since 1970>,"values":["pm25",7,"humidity",38.5,...]},
    // without whitespace. The history file is the one place samples are stored, so its date
    // form is the only one: the time point times 1000, fraction kept. Written directly rather
    // than through QJsonDocument: a full history file holds a million numbers.
    void writeJson(QByteArray& out) const;
    // Throws JsonDecodeError for a missing or mistyped key, a "values" array of odd length,
    // a key that is not a metric or a reading that is not a number. Nothing else is checked:
    // old, future and empty samples decode and are left to AirHistory::retain.
    static AirSample fromJson(const QJsonValue& value, const QString& what);

private:
    friend class AirHistory;
    friend class AirHistoryFileReader;
    AirSample(double date, const AirValues& values) : date_(date), values_(values) {}

    double date_ = 0.0;
    AirValues values_;
};

} // namespace nimbral
