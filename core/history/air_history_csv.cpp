#include "core/history/air_history_csv.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>

namespace nimbral::AirHistoryCSV {
namespace {

// Below this magnitude and beyond the next one, readings switch to exponent form.
constexpr double kSmallest = 0.0001;
constexpr double kLargest = 18014398509481984.0; // 2^54

// A date before this or after the next one would need more than four year digits; such a
// date can only come from a damaged file, and its field stays empty.
constexpr double kFirstMillisecond = -62135596800000.0; // 0001-01-01T00:00:00Z
constexpr double kEndMillisecond = 253402300800000.0;   // 10000-01-01T00:00:00Z

} // namespace

std::string formatReading(double value) {
    if (!std::isfinite(value)) {
        return {};
    }
    if (value == 0.0) {
        return "0.0";
    }
    // The shortest round-trip digits with their decimal exponent: "d.ddde+XX".
    char buffer[64];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    const std::string scientific(buffer, result.ptr);
    const bool negative = scientific.front() == '-';
    const size_t e = scientific.find('e');
    std::string digits;
    for (size_t i = negative ? 1 : 0; i < e; ++i) {
        if (scientific[i] != '.') {
            digits += scientific[i];
        }
    }
    const int exponent = std::stoi(scientific.substr(e + 1));
    const double magnitude = std::fabs(value);

    std::string text = negative ? "-" : "";
    if (magnitude < kSmallest || magnitude > kLargest) {
        text += digits.substr(0, 1);
        if (digits.size() > 1) {
            text += '.';
            text += digits.substr(1);
        }
        char tail[16];
        std::snprintf(tail, sizeof tail, "e%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
        return text + tail;
    }
    // Plain form: the point goes after digit number exponent + 1.
    const int pointAt = exponent + 1;
    if (pointAt <= 0) {
        text += "0.";
        text.append(static_cast<size_t>(-pointAt), '0');
        text += digits;
    } else if (static_cast<size_t>(pointAt) >= digits.size()) {
        text += digits;
        text.append(static_cast<size_t>(pointAt) - digits.size(), '0');
        text += ".0";
    } else {
        text += digits.substr(0, static_cast<size_t>(pointAt));
        text += '.';
        text += digits.substr(static_cast<size_t>(pointAt));
    }
    return text;
}

std::string formatTimestamp(double unixSeconds) {
    const double milliseconds = std::floor(unixSeconds * 1000.0);
    if (!(milliseconds >= kFirstMillisecond && milliseconds < kEndMillisecond)) {
        return {};
    }
    using namespace std::chrono;
    const sys_time<std::chrono::milliseconds> point{
        std::chrono::milliseconds(static_cast<long long>(milliseconds))};
    const sys_days day = floor<days>(point);
    const year_month_day date{day};
    const hh_mm_ss<std::chrono::milliseconds> time{point - day};
    char buffer[32];
    std::snprintf(
        buffer, sizeof buffer, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", static_cast<int>(date.year()),
        static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
        static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
        static_cast<int>(time.seconds().count()), static_cast<int>(time.subseconds().count()));
    return buffer;
}

QString encode(const std::vector<AirSample>& samples) {
    std::vector<const AirSample*> ordered;
    ordered.reserve(samples.size());
    for (const AirSample& sample : samples) {
        ordered.push_back(&sample);
    }
    // NaN dates sort last, so the order stays a strict weak order for any input.
    std::stable_sort(ordered.begin(), ordered.end(), [](const AirSample* a, const AirSample* b) {
        if (std::isnan(b->date())) {
            return !std::isnan(a->date());
        }
        return a->date() < b->date();
    });

    std::string text = kHeader;
    text += "\r\n";
    for (const AirSample* sample : ordered) {
        text += formatTimestamp(sample->date());
        for (AirMetric metric : kAllAirMetrics) {
            text += ',';
            if (const std::optional<double> reading = sample->values().value(metric)) {
                text += formatReading(*reading);
            }
        }
        text += "\r\n";
    }
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace nimbral::AirHistoryCSV
