#pragma once

#include <QJsonObject>
#include <QJsonValue>

#include <cstdint>

namespace nimbral {

class Calendar;

// The user's choices for air alerts: a PM2.5 level held for some minutes, low filter life,
// and a nightly quiet period. No field is range-checked; every value of its type is taken.
struct AirAlertSettings {
    bool particles = false;  // PM2.5 alerts are on
    bool filters = false;    // filter-life alerts are on
    double threshold = 35.0; // µg/m³ at or above which PM2.5 counts as high
    std::int64_t sustainedMinutes = 10;
    std::int64_t filterPercent = 10; // remaining life at or below which a filter alert is due
    bool quietHours = true;
    std::int64_t quietStart = 22; // hour at which the quiet period begins
    std::int64_t quietEnd = 8;    // hour at which it ends; this hour is no longer quiet

    // Whether `at` falls in the quiet period; only the hour of the day in the calendar's
    // zone counts. An empty period (start equal to end) is never quiet.
    bool isQuiet(double at, const Calendar& calendar) const;

    // Thresholds compare as doubles: two NaN thresholds are unequal.
    friend bool operator==(const AirAlertSettings&, const AirAlertSettings&) = default;

    // All eight keys, named as the fields. Decoding needs every key with its JSON type (no
    // defaults for a missing one) and ignores others; throws JsonDecodeError.
    QJsonObject toJson() const;
    static AirAlertSettings fromJson(const QJsonValue& value);
};

} // namespace nimbral
