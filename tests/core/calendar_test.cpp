/*
 * Tests Calendar, which turns seconds since 1970 into local fields in a named time zone, finds the
 * start of the local minute, and finds the next local weekday-and-time match. The cases cross
 * daylight saving changes in both directions, include zones ahead of and behind UTC, reach the
 * ends of the supported year range, and show how a default-constructed calendar picks its zone.
 * Weekdays run from Sunday as 1 to Saturday as 7.
 */
#include "core/calendar/calendar.h"

#include <QDateTime>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>

namespace nimbral {
namespace {

// Builds the seconds since 1970 for a UTC wall-clock time, used for the inputs and expected values
// below.
double utcSeconds(int year, int month, int day, int hour, int minute, int second = 0) {
    return static_cast<double>(
        QDateTime(QDate(year, month, day), QTime(hour, minute, second), QTimeZone::utc())
            .toSecsSinceEpoch());
}

constexpr int kSunday = 1;
constexpr int kSaturday = 7;

TEST(Calendar, FieldsFollowTheZoneAcrossDaylightSavingChanges) {
    struct Case {
        const char* zone;
        double at;
        Calendar::Fields expected;
    };
    // Fields hold year, month, day, weekday, hour and minute, with seconds dropped, as 08:05:59
    // reading as 8:05 shows; one second before zero falls on the previous day, a weekday 4.
    const Case cases[] = {
        // 2026-03-07 is a Saturday.
        {"UTC", utcSeconds(2026, 3, 7, 8, 5, 59), {2026, 3, 7, kSaturday, 8, 5}},
        {"UTC", 0.0, {1970, 1, 1, 5, 0, 0}},
        {"UTC", -1.0, {1969, 12, 31, 4, 23, 59}},
        // Berlin: CET (+1) until 01:00 UTC on 29 March 2026, then CEST (+2).
        {"Europe/Berlin", utcSeconds(2026, 3, 29, 0, 59, 59), {2026, 3, 29, kSunday, 1, 59}},
        {"Europe/Berlin", utcSeconds(2026, 3, 29, 1, 0), {2026, 3, 29, kSunday, 3, 0}},
        // Berlin autumn: 02:xx shows twice on 25 October 2026, at 00:xx and 01:xx UTC.
        {"Europe/Berlin", utcSeconds(2026, 10, 25, 0, 30), {2026, 10, 25, kSunday, 2, 30}},
        {"Europe/Berlin", utcSeconds(2026, 10, 25, 1, 30), {2026, 10, 25, kSunday, 2, 30}},
        // New York: EST (-5) to EDT (-4) at 07:00 UTC on 8 March 2026; a date behind UTC.
        {"America/New_York", utcSeconds(2026, 3, 8, 6, 59), {2026, 3, 8, kSunday, 1, 59}},
        {"America/New_York", utcSeconds(2026, 3, 8, 7, 0), {2026, 3, 8, kSunday, 3, 0}},
        {"America/New_York", utcSeconds(2026, 3, 8, 3, 0), {2026, 3, 7, kSaturday, 22, 0}},
    };
    // fields and hour must agree in every case, and the two UTC instants of a repeated autumn hour
    // give identical fields.
    for (const Case& c : cases) {
        const Calendar calendar(c.zone);
        EXPECT_EQ(calendar.fields(c.at), c.expected) << c.zone << " " << c.at;
        EXPECT_EQ(calendar.hour(c.at), c.expected.hour) << c.zone << " " << c.at;
    }
}

TEST(Calendar, StartOfMinuteDropsSecondsInLocalTime) {
    const double at = utcSeconds(2026, 3, 7, 8, 5, 42) + 0.75;
    // Berlin's offset is a whole number of hours, so its minute starts coincide with the UTC ones.
    EXPECT_EQ(Calendar::utc().startOfMinute(at), utcSeconds(2026, 3, 7, 8, 5));
    EXPECT_EQ(Calendar("Europe/Berlin").startOfMinute(at), utcSeconds(2026, 3, 7, 8, 5));
    // Monrovia kept an offset of -0:44:30 until 1972, so its local minutes start half a
    // minute off the UTC ones: 00:00:00 UTC is 23:15:30 local, whose minute began 30 s
    // earlier.
    EXPECT_EQ(Calendar("Africa/Monrovia").startOfMinute(0.0), -30.0);
    EXPECT_EQ(Calendar("Africa/Monrovia").startOfMinute(29.0), -30.0);
    // At 30 s a new local minute begins, so that time maps to itself.
    EXPECT_EQ(Calendar("Africa/Monrovia").startOfMinute(30.0), 30.0);
}

TEST(Calendar, NextMatchIsStrictlyLaterAndNeverASkippedOrRepeatedTime) {
    struct Case {
        const char* zone;
        const char* what;
        double after;
        int weekday;
        int hour;
        int minute;
        std::optional<double> expected;
    };
    // A match exactly at `after` is never returned. A local time skipped by a spring change moves
    // to the next week, and a repeated autumn time matches only its first pass. An out-of-range
    // weekday, hour or minute gives nullopt.
    const Case cases[] = {
        {"UTC", "same day, later", utcSeconds(2026, 3, 7, 8, 0), kSaturday, 8, 5,
         utcSeconds(2026, 3, 7, 8, 5)},
        {"UTC", "exactly a match gives the next week", utcSeconds(2026, 3, 7, 8, 5), kSaturday, 8,
         5, utcSeconds(2026, 3, 14, 8, 5)},
        {"UTC", "a fraction before a match", utcSeconds(2026, 3, 7, 8, 5) - 0.001, kSaturday, 8, 5,
         utcSeconds(2026, 3, 7, 8, 5)},
        {"UTC", "another weekday", utcSeconds(2026, 3, 7, 8, 5), 2, 0, 0,
         utcSeconds(2026, 3, 9, 0, 0)},
        {"Europe/Berlin", "skipped 02:30 goes to the next Sunday", utcSeconds(2026, 3, 28, 12, 0),
         kSunday, 2, 30, utcSeconds(2026, 4, 5, 0, 30)},
        {"Europe/Berlin", "03:00 right after the jump", utcSeconds(2026, 3, 28, 12, 0), kSunday, 3,
         0, utcSeconds(2026, 3, 29, 1, 0)},
        {"Europe/Berlin", "repeated 02:30 matches its first pass", utcSeconds(2026, 10, 24, 12, 0),
         kSunday, 2, 30, utcSeconds(2026, 10, 25, 0, 30)},
        {"Europe/Berlin", "the second pass never matches", utcSeconds(2026, 10, 25, 0, 30), kSunday,
         2, 30, utcSeconds(2026, 11, 1, 1, 30)},
        {"Europe/Berlin", "nor between the passes", utcSeconds(2026, 10, 25, 1, 0), kSunday, 2, 30,
         utcSeconds(2026, 11, 1, 1, 30)},
        {"America/New_York", "skipped 02:15", utcSeconds(2026, 3, 7, 12, 0), kSunday, 2, 15,
         utcSeconds(2026, 3, 15, 6, 15)},
        {"America/New_York", "repeated 01:30, first pass in EDT", utcSeconds(2026, 10, 31, 12, 0),
         kSunday, 1, 30, utcSeconds(2026, 11, 1, 5, 30)},
        {"America/New_York", "after the first pass", utcSeconds(2026, 11, 1, 5, 30), kSunday, 1, 30,
         utcSeconds(2026, 11, 8, 6, 30)},
        {"America/New_York", "local date behind UTC", utcSeconds(2026, 3, 8, 3, 0), kSaturday, 23,
         0, utcSeconds(2026, 3, 8, 4, 0)},
        {"UTC", "weekday 0", 0.0, 0, 8, 0, std::nullopt},
        {"UTC", "weekday 8", 0.0, 8, 8, 0, std::nullopt},
        {"UTC", "hour 24", 0.0, 1, 24, 0, std::nullopt},
        {"UTC", "minute 60", 0.0, 1, 0, 60, std::nullopt},
        {"UTC", "minute -1", 0.0, 1, 0, -1, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Calendar(c.zone).nextMatch(c.after, c.weekday, c.hour, c.minute), c.expected)
            << c.zone << ": " << c.what;
    }
}

TEST(Calendar, NextMatchStaysWithinTheCalendarRange) {
    const Calendar calendar = Calendar::utc();
    const double inf = std::numeric_limits<double>::infinity();
    // NaN, infinity and times beyond year 9999 give no match. Minus infinity is read as the start
    // of year 1, whose first Monday midnight is found.
    EXPECT_EQ(calendar.nextMatch(std::nan(""), 1, 0, 0), std::nullopt);
    EXPECT_EQ(calendar.nextMatch(inf, 1, 0, 0), std::nullopt);
    EXPECT_EQ(calendar.nextMatch(1e300, 1, 0, 0), std::nullopt);
    const std::optional<double> early = calendar.nextMatch(-inf, 2, 0, 0);
    ASSERT_TRUE(early.has_value());
    EXPECT_EQ(calendar.fields(*early), (Calendar::Fields{1, 1, 1, 2, 0, 0})); // a Monday
    EXPECT_EQ(calendar.fields(-1e300).year, 1);
    EXPECT_EQ(calendar.fields(1e300).year, 9999);
}

TEST(Calendar, EmptyIdIsTheHostZoneAndUnknownIdsAreRefused) {
    ::setenv("TZ", "America/New_York", 1);
    EXPECT_EQ(Calendar().zoneId(), QByteArray("America/New_York"));
    // 15:00 UTC reads as 10:00 in New York at that time of year, when the offset is -5.
    EXPECT_EQ(Calendar().hour(utcSeconds(2026, 1, 10, 15, 0)), 10);
    EXPECT_EQ(Calendar::utc().hour(utcSeconds(2026, 1, 10, 15, 0)), 15);
    // An unknown zone id throws invalid_argument instead of falling back to another zone.
    EXPECT_THROW(Calendar("Mars/Olympus_Mons"), std::invalid_argument);
}

} // namespace
} // namespace nimbral
