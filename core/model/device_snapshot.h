#pragma once

#include "core/util/json_fields.h"

#include <QJsonObject>
#include <QMap>
#include <QString>

#include <cstdint>
#include <optional>

namespace nimbral {

// One purifier's view: what it last reported and when. Staleness and the readings are
// never stored; they are worked out from the observation times and the reader's clock.
// `id` and `name` are fixed at creation; the device session writes the rest.
struct DeviceSnapshot {
    DeviceSnapshot(QString id, QString name);

    QString id;
    QString name;
    bool connected = false;
    QString status = QStringLiteral("Waiting for purifier");
    QMap<QString, QString> state;
    QMap<QString, QString> sensors;
    QMap<QString, double> stateObservedAt;
    QMap<QString, double> sensorObservedAt;
    std::optional<double> stateAt;
    std::optional<double> sensorsAt;
    std::optional<QString> timerValue;
    std::optional<double> timerAt;

    // Derived values. Each reads the process clock; the "At" forms take the time.
    bool stale() const;
    bool sensorsStale() const;
    bool staleAt(double now) const;
    bool sensorsStaleAt(double now) const;
    std::optional<bool> power() const;
    std::optional<bool> autoMode() const;
    std::optional<std::int64_t> speed() const;
    std::optional<std::int64_t> timerMinutes() const;
    std::optional<std::int64_t> timerMinutesAt(double now) const;

    // The "airQuality" object of the JSON form, built at `now`.
    QJsonObject airQuality(double now) const;

    // The JSON form; writing adds "stateStale", "sensorsStale" and "airQuality" worked out
    // at the moment of writing, reading ignores them.
    QJsonObject toJson(DateCoding coding = DateCoding::Seconds2001) const;
    static DeviceSnapshot fromJson(const QJsonValue& value,
                                   DateCoding coding = DateCoding::Seconds2001); // throws

    friend bool operator==(const DeviceSnapshot&, const DeviceSnapshot&) = default;
};

// The staleness limit shared by state, sensors and the sleep timer, in seconds.
inline constexpr double kFreshnessLimit = 90.0;

} // namespace nimbral
