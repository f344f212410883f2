/*
 * Tests the JSON form, the equality and the quiet-hour rule of the air alert settings. Decoding
 * needs all eight keys with values of the right JSON type, and whole numbers for the hours. It
 * ignores unknown keys and keeps out-of-range values. Equality compares every field, so NaN
 * thresholds never match. Quiet time runs from quietStart up to but not including quietEnd, in the
 * calendar's zone, wrapping past midnight.
 */
#include "core/alerts/air_alert_settings.h"
#include "core/calendar/calendar.h"
#include "core/util/json_fields.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace nimbral {
namespace {

// Every key of the JSON form; the loop below removes each one, nulls it and replaces it with text
// in turn.
const char* const kKeys[] = {"particles",     "filters",    "threshold",  "sustainedMinutes",
                             "filterPercent", "quietHours", "quietStart", "quietEnd"};

TEST(AirAlertSettingsJson, DefaultsRoundTripAndEveryKeyIsRequired) {
    const QJsonObject defaults = AirAlertSettings().toJson();
    EXPECT_EQ(defaults, QJsonDocument::fromJson(R"({"particles":false,"filters":false,
        "threshold":35,"sustainedMinutes":10,"filterPercent":10,"quietHours":true,
        "quietStart":22,"quietEnd":8})")
                            .object());
    EXPECT_EQ(AirAlertSettings::fromJson(defaults), AirAlertSettings());

    QJsonObject extra = defaults;
    extra.insert(QStringLiteral("sound"), true);
    // An unknown key is ignored rather than rejected.
    EXPECT_EQ(AirAlertSettings::fromJson(extra), AirAlertSettings());

    for (const char* key : kKeys) {
        QJsonObject missing = defaults;
        missing.remove(QLatin1String(key));
        EXPECT_THROW(AirAlertSettings::fromJson(missing), JsonDecodeError) << key;
        QJsonObject null = defaults;
        null.insert(QLatin1String(key), QJsonValue::Null);
        EXPECT_THROW(AirAlertSettings::fromJson(null), JsonDecodeError) << key;
        QJsonObject text = defaults;
        // Text "1" is rejected for every key, the booleans included, so strings are never
        // converted.
        text.insert(QLatin1String(key), QStringLiteral("1"));
        EXPECT_THROW(AirAlertSettings::fromJson(text), JsonDecodeError) << key;
    }
    QJsonObject fraction = defaults;
    fraction.insert(QStringLiteral("quietEnd"), 7.5);
    // An hour with a fraction is rejected, while the threshold may be fractional.
    EXPECT_THROW(AirAlertSettings::fromJson(fraction), JsonDecodeError);

    // Values are taken as they are, without range checks.
    QJsonObject odd = defaults;
    odd.insert(QStringLiteral("threshold"), -4.25);
    odd.insert(QStringLiteral("quietStart"), 99);
    const AirAlertSettings decoded = AirAlertSettings::fromJson(odd);
    EXPECT_EQ(decoded.threshold, -4.25);
    EXPECT_EQ(decoded.quietStart, 99);
}

TEST(AirAlertSettingsEquality, ComparesEveryFieldAndNaNThresholdsDiffer) {
    AirAlertSettings other;
    other.quietEnd = 9;
    EXPECT_NE(other, AirAlertSettings());
    AirAlertSettings a;
    AirAlertSettings b;
    a.threshold = b.threshold = std::numeric_limits<double>::quiet_NaN();
    // NaN is unequal to itself, so settings that match field by field still differ when both
    // thresholds are NaN.
    EXPECT_NE(a, b);
}

// Seconds since the epoch of a UTC time of day on one fixed day.
double utc(int hour, int minute, int second = 0) {
    return static_cast<double>(
        QDateTime(QDate(2026, 7, 1), QTime(hour, minute, second), QTimeZone::utc())
            .toSecsSinceEpoch());
}

TEST(AirAlertSettingsQuiet, OnlyTheHourInTheCalendarZoneCounts) {
    const Calendar calendar = Calendar::utc();
    const AirAlertSettings defaults;
    // The default 22-to-8 window wraps past midnight: 22:00 starts it and 8:00 already ends it.
    EXPECT_FALSE(defaults.isQuiet(utc(21, 59, 59), calendar));
    EXPECT_TRUE(defaults.isQuiet(utc(22, 0), calendar));
    EXPECT_TRUE(defaults.isQuiet(utc(3, 0), calendar));
    EXPECT_TRUE(defaults.isQuiet(utc(7, 59, 59), calendar));
    EXPECT_FALSE(defaults.isQuiet(utc(8, 0), calendar));

    AirAlertSettings early;
    early.quietStart = 1;
    early.quietEnd = 5;
    EXPECT_FALSE(early.isQuiet(utc(0, 30), calendar));
    EXPECT_TRUE(early.isQuiet(utc(1, 0), calendar));
    EXPECT_TRUE(early.isQuiet(utc(4, 59), calendar));
    EXPECT_FALSE(early.isQuiet(utc(5, 0), calendar));

    AirAlertSettings empty;
    // Equal start and end give no quiet hours at all, not a full day.
    empty.quietStart = empty.quietEnd = 7;
    AirAlertSettings off;
    off.quietHours = false;
    for (int hour = 0; hour < 24; ++hour) {
        EXPECT_FALSE(empty.isQuiet(utc(hour, 0), calendar)) << hour;
        EXPECT_FALSE(off.isQuiet(utc(hour, 0), calendar)) << hour;
    }

    // 20:30 UTC is 22:30 in Berlin in July.
    EXPECT_TRUE(defaults.isQuiet(utc(20, 30), Calendar("Europe/Berlin")));
    // The same instant is outside the window in UTC, since only the hour in the calendar's zone
    // counts.
    EXPECT_FALSE(defaults.isQuiet(utc(20, 30), calendar));
}

} // namespace
} // namespace nimbral
