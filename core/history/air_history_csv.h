#pragma once

#include "core/history/air_sample.h"

#include <QString>

#include <vector>

namespace nimbral {

// The CSV export of one purifier's history: a header and one line per sample, oldest
// first, each line ending in CR LF. Dates are ISO 8601 UTC with milliseconds; readings are
// the shortest text that reads back as the same double; a missing reading is empty.
namespace AirHistoryCSV {

inline constexpr const char* kHeader =
    "timestamp_utc,pm25_ug_m3,pm10_ug_m3,temperature_celsius,humidity_percent,voc_index,"
    "no2_index,formaldehyde_mg_m3";

QString encode(const std::vector<AirSample>& samples);

// One reading as the CSV writes it: plain decimal with at least one fraction digit, or
// the shortest exponent form ("5e-05") below 0.0001 and beyond 2^54. Empty when not finite.
std::string formatReading(double value);

// The date field: "2026-03-14T07:05:09.250Z", the part below a millisecond dropped.
std::string formatTimestamp(double unixSeconds);

} // namespace AirHistoryCSV
} // namespace nimbral
