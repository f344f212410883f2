#pragma once

#include <QByteArray>

#include <memory>
#include <optional>

namespace nimbral {

// Local wall-clock time in one time zone, for the logic that works in the user's days and
// hours (quiet hours, weekly schedules). Offsets come from ICU's zone data; days follow the
// proleptic Gregorian calendar. Time points are seconds since 1970-01-01 00:00:00 UTC.
//
// Wall times are matched strictly: a local time that a daylight-saving change skips does not
// exist on that day, and a local time that a change repeats counts only at its first instant.
//
// A Calendar is immutable and may be copied and used from any thread.
class Calendar {
public:
    // An IANA zone id such as "Europe/Berlin"; an empty id means the system's local zone.
    // Throws std::invalid_argument for an id that the zone data does not know.
    explicit Calendar(const QByteArray& zoneId = {});
    static Calendar utc();

    // The canonical id of the zone in use.
    QByteArray zoneId() const;

    struct Fields {
        int year;
        int month;   // 1-12
        int day;     // 1-31
        int weekday; // 1 = Sunday ... 7 = Saturday
        int hour;    // 0-23
        int minute;  // 0-59

        friend bool operator==(const Fields&, const Fields&) = default;
    };

    Fields fields(double unixSeconds) const;
    int hour(double unixSeconds) const;

    // The first instant of the local minute that holds the time point: seconds and their
    // fractions dropped in local time (which differs from UTC for zones whose offset is not
    // a whole number of minutes).
    double startOfMinute(double unixSeconds) const;

    // The offset of local time from UTC at the time point, in seconds.
    double offsetSeconds(double unixSeconds) const;

    // The earliest time strictly after `after` whose local weekday, hour and minute match and
    // whose second is 0. Absent when the arguments are out of range or no such time exists
    // within the next two years.
    std::optional<double> nextMatch(double after, int weekday, int hour, int minute) const;

    // Time points are clamped to the years 1 to 9999, the range the calendar works in.
    static constexpr double kEarliest = -62135596800.0; // 0001-01-01T00:00:00Z
    static constexpr double kLatest = 253402300799.0;   // 9999-12-31T23:59:59Z

private:
    struct Zone;
    explicit Calendar(std::shared_ptr<const Zone> zone);

    std::shared_ptr<const Zone> zone_;
};

} // namespace nimbral
