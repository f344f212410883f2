/*
 * Works out a snapshot's derived values (staleness, power, automatic mode, fan speed, sleep timer
 * minutes and air quality readings) from its stored maps and observation times, and writes and
 * reads its JSON form. Each derived value has an At form that takes the time and a plain form that
 * reads wallNow(). toJson reads the clock once, so the staleness flags and the air quality object
 * agree on one instant. Stored fields round-trip, while the derived entries are written but not
 * read back.
 */
#include "core/model/device_snapshot.h"

#include "core/model/air_metric.h"
#include "core/util/clock.h"
#include "core/util/numbers.h"

#include <cmath>
#include <utility>

namespace nimbral {
namespace {

// Stale when disconnected, never observed, or more than kFreshnessLimit old: with a time observed
// at 100, now 190 is still fresh and 190.5 is stale.
bool staleRule(bool connected, const std::optional<double>& at, double now) {
    // A time in the future counts as fresh here.
    return !connected || !at || now - *at > kFreshnessLimit;
}

std::optional<bool> onText(const QMap<QString, QString>& map, const char* key) {
    const auto it = map.constFind(QString::fromLatin1(key));
    if (it == map.constEnd()) {
        return std::nullopt;
    }
    // A present key reads true only for the exact text ON; any other text, empty included, reads
    // false, while a missing key reads as unknown.
    return it.value() == QLatin1String("ON");
}

} // namespace

DeviceSnapshot::DeviceSnapshot(QString id, QString name)
    : id(std::move(id)), name(std::move(name)) {}

bool DeviceSnapshot::staleAt(double now) const {
    return staleRule(connected, stateAt, now);
}
bool DeviceSnapshot::sensorsStaleAt(double now) const {
    return staleRule(connected, sensorsAt, now);
}
bool DeviceSnapshot::stale() const {
    return staleAt(wallNow());
}
bool DeviceSnapshot::sensorsStale() const {
    return sensorsStaleAt(wallNow());
}

std::optional<bool> DeviceSnapshot::power() const {
    return onText(state, "fpwr");
}
std::optional<bool> DeviceSnapshot::autoMode() const {
    return onText(state, "auto");
}

std::optional<std::int64_t> DeviceSnapshot::speed() const {
    const auto it = state.constFind(QStringLiteral("fnsp"));
    if (it == state.constEnd()) {
        return std::nullopt;
    }
    // The text goes through parseWholeInteger with no range check, unlike timerMinutesAt.
    return parseWholeInteger(it.value());
}

std::optional<std::int64_t> DeviceSnapshot::timerMinutes() const {
    return timerMinutesAt(wallNow());
}

std::optional<std::int64_t> DeviceSnapshot::timerMinutesAt(double now) const {
    if (!connected || !timerAt) {
        return std::nullopt;
    }
    const double age = now - *timerAt;
    // Unlike staleRule, a timer time in the future makes the value unknown rather than fresh; an
    // age of exactly 90 is still accepted.
    if (age < 0.0 || age > kFreshnessLimit || !timerValue) {
        return std::nullopt;
    }
    // OFF means no timer is running and reads as 0 minutes.
    if (*timerValue == QLatin1String("OFF")) {
        return 0;
    }
    const std::optional<std::int64_t> minutes = parseWholeInteger(*timerValue);
    // Readings outside 0..540, the range changes() accepts for setSleepTimer, are treated as
    // unknown.
    if (!minutes || *minutes < 0 || *minutes > 540) {
        return std::nullopt;
    }
    return minutes;
}

QJsonObject DeviceSnapshot::airQuality(double now) const {
    QJsonObject quality;
    // Raw entries: the first key present decides, with no freshness test or conversion.
    const struct {
        const char* entry;
        std::initializer_list<const char*> keys;
    } raw[] = {
        {"pm25_micrograms_per_m3", {"p25r", "pm25"}},
        {"pm10_micrograms_per_m3", {"p10r", "pm10"}},
        {"humidity_percent", {"hact"}},
    };
    // Example: with p25r present but unparsable and pm25 present, the PM2.5 entry is left out,
    // because the break stops at the first key found whatever its text.
    for (const auto& row : raw) {
        for (const char* key : row.keys) {
            const auto it = sensors.constFind(QString::fromLatin1(key));
            if (it == sensors.constEnd()) {
                continue;
            }
            const std::optional<double> number = parseNumber(it.value());
            // Negative, infinite and NaN readings are dropped.
            if (number && std::isfinite(*number) && *number >= 0.0) {
                quality.insert(QString::fromLatin1(row.entry), *number);
            }
            break;
        }
    }
    const std::pair<const char*, AirMetric> converted[] = {
        {"voc_index", AirMetric::voc},
        {"nitrogen_dioxide_index", AirMetric::nitrogenDioxide},
        {"formaldehyde_milligrams_per_m3", AirMetric::formaldehyde},
        {"temperature_celsius", AirMetric::temperature},
    };
    for (const auto& [entry, metric] : converted) {
        // Each entry is written only when metricValue yields a reading at this now.
        if (const std::optional<double> reading = metricValue(metric, *this, now)) {
            quality.insert(QString::fromLatin1(entry), *reading);
        }
    }
    return quality;
}

QJsonObject DeviceSnapshot::toJson(DateCoding coding) const {
    // One clock read serves every derived entry below.
    const double now = wallNow();
    QJsonObject o;
    o.insert(QStringLiteral("id"), id);
    o.insert(QStringLiteral("name"), name);
    o.insert(QStringLiteral("connected"), connected);
    o.insert(QStringLiteral("status"), status);
    o.insert(QStringLiteral("stateObservedAt"), json::fromDateMap(stateObservedAt, coding));
    o.insert(QStringLiteral("sensorObservedAt"), json::fromDateMap(sensorObservedAt, coding));
    o.insert(QStringLiteral("state"), json::fromStringMap(state));
    o.insert(QStringLiteral("sensors"), json::fromStringMap(sensors));
    if (stateAt) {
        o.insert(QStringLiteral("stateAt"), json::fromDate(*stateAt, coding));
    }
    if (sensorsAt) {
        o.insert(QStringLiteral("sensorsAt"), json::fromDate(*sensorsAt, coding));
    }
    if (timerValue) {
        o.insert(QStringLiteral("timerValue"), *timerValue);
    }
    if (timerAt) {
        o.insert(QStringLiteral("timerAt"), json::fromDate(*timerAt, coding));
    }
    o.insert(QStringLiteral("stateStale"), staleAt(now));
    o.insert(QStringLiteral("sensorsStale"), sensorsStaleAt(now));
    o.insert(QStringLiteral("airQuality"), airQuality(now));
    return o;
}

DeviceSnapshot DeviceSnapshot::fromJson(const QJsonValue& value, DateCoding coding) {
    const QJsonObject o = json::toObject(value, QStringLiteral("snapshot"));
    DeviceSnapshot s(json::requireString(o, "id"), json::requireString(o, "name"));
    s.connected = json::requireBool(o, "connected");
    s.status = json::requireString(o, "status");
    // A missing observation map reads as empty, but a present one must decode or the call throws.
    const auto dateMap = [&](const char* key) {
        const std::optional<QJsonObject> map = json::optionalObject(o, key);
        return map ? json::toDateMap(*map, coding, QString::fromLatin1(key))
                   : QMap<QString, double>{};
    };
    s.stateObservedAt = dateMap("stateObservedAt");
    s.sensorObservedAt = dateMap("sensorObservedAt");
    // state and sensors are required, unlike the two observation maps.
    s.state = json::toStringMap(json::requireObject(o, "state"), QStringLiteral("state"));
    s.sensors = json::toStringMap(json::requireObject(o, "sensors"), QStringLiteral("sensors"));
    const auto date = [&](const char* key) -> std::optional<double> {
        const QJsonValue v = o.value(QString::fromLatin1(key));
        // Absent and null dates both read as not observed; any other value must decode as a date
        // in the given coding.
        if (v.isUndefined() || v.isNull()) {
            return std::nullopt;
        }
        return json::toDate(v, coding, QString::fromLatin1(key));
    };
    s.stateAt = date("stateAt");
    s.sensorsAt = date("sensorsAt");
    s.timerValue = json::optionalString(o, "timerValue");
    s.timerAt = date("timerAt");
    return s;
}

} // namespace nimbral
