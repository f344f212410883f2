#pragma once

#include <QString>

#include <optional>

namespace nimbral {

// Time points are wall-clock seconds since 1970-01-01 00:00:00 UTC held as doubles.
// Stored and sent forms name their own epoch: the bridge and the schedule file use
// seconds since 2001-01-01 00:00:00 UTC, the history file milliseconds since 1970.
inline constexpr double kSecondsFrom1970To2001 = 978307200.0;

inline constexpr double toSeconds2001(double unixSeconds) {
    return unixSeconds - kSecondsFrom1970To2001;
}
inline constexpr double fromSeconds2001(double seconds2001) {
    return seconds2001 + kSecondsFrom1970To2001;
}

// ISO 8601 in UTC: "2026-12-14T08:55:55Z", or with fractionDigits digits after the
// seconds ("2026-12-14T08:55:55.250Z", at most 6). Digits beyond those are cut, never rounded:
// a time is never shown later than it was.
QString formatIso8601(double unixSeconds, int fractionDigits = 0);

// Reads "YYYY-MM-DDTHH:MM:SS[.fff]Z" or with a "+HH:MM"/"-HH:MM" offset.
std::optional<double> parseIso8601(const QString& text);

} // namespace nimbral
