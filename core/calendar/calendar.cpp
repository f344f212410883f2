#include "core/calendar/calendar.h"

#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <stdexcept>

namespace nimbral {

struct Calendar::Zone {
    std::unique_ptr<icu::TimeZone> timeZone;
};

namespace {

constexpr double kSecondsPerDay = 86400.0;

// How far ahead nextMatch looks. A weekly time is skipped at most by a few daylight-saving
// changes a year (or a zone dropping a whole day), so two years always hold a match if one
// exists at all.
constexpr int kSearchDays = 2 * 366 + 7;

double clampSeconds(double unixSeconds) {
    if (std::isnan(unixSeconds)) {
        return 0.0;
    }
    return std::clamp(unixSeconds, Calendar::kEarliest, Calendar::kLatest);
}

// Local seconds count wall-clock time as if it were UTC: local = unix + offset.
std::chrono::sys_days dayOf(double localSeconds) {
    return std::chrono::sys_days{
        std::chrono::days{static_cast<long long>(std::floor(localSeconds / kSecondsPerDay))}};
}

double secondsOf(std::chrono::sys_days day) {
    return static_cast<double>(day.time_since_epoch().count()) * kSecondsPerDay;
}

} // namespace

Calendar::Calendar(const QByteArray& zoneId) {
    auto zone = std::make_shared<Zone>();
    if (zoneId.isEmpty()) {
        // Read the host setting anew (TZ, /etc/localtime) rather than ICU's cached default,
        // so that a calendar made after the user changes zone uses the new one.
        zone->timeZone.reset(icu::TimeZone::detectHostTimeZone());
    } else {
        zone->timeZone.reset(
            icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(zoneId.toStdString())));
        if (!zone->timeZone || *zone->timeZone == icu::TimeZone::getUnknown()) {
            throw std::invalid_argument("unknown time zone");
        }
    }
    if (!zone->timeZone) {
        zone->timeZone.reset(icu::TimeZone::getGMT()->clone());
    }
    zone_ = std::move(zone);
}

Calendar::Calendar(std::shared_ptr<const Zone> zone) : zone_(std::move(zone)) {}

Calendar Calendar::utc() {
    auto zone = std::make_shared<Zone>();
    zone->timeZone.reset(icu::TimeZone::getGMT()->clone());
    return Calendar(std::shared_ptr<const Zone>(std::move(zone)));
}

QByteArray Calendar::zoneId() const {
    icu::UnicodeString id;
    zone_->timeZone->getID(id);
    std::string utf8;
    id.toUTF8String(utf8);
    return QByteArray::fromStdString(utf8);
}

double Calendar::offsetSeconds(double unixSeconds) const {
    const double clamped = clampSeconds(unixSeconds);
    int32_t raw = 0;
    int32_t dst = 0;
    UErrorCode status = U_ZERO_ERROR;
    zone_->timeZone->getOffset(clamped * 1000.0, false, raw, dst, status);
    if (U_FAILURE(status)) {
        return 0.0;
    }
    return (static_cast<double>(raw) + static_cast<double>(dst)) / 1000.0;
}

Calendar::Fields Calendar::fields(double unixSeconds) const {
    const double clamped = clampSeconds(unixSeconds);
    const double local = clamped + offsetSeconds(clamped);
    const std::chrono::sys_days day = dayOf(local);
    const std::chrono::year_month_day date{day};
    const auto secondOfDay = static_cast<int>(std::floor(local - secondsOf(day)));
    return Fields{
        .year = static_cast<int>(date.year()),
        .month = static_cast<int>(static_cast<unsigned>(date.month())),
        .day = static_cast<int>(static_cast<unsigned>(date.day())),
        .weekday = static_cast<int>(std::chrono::weekday{day}.c_encoding()) + 1,
        .hour = secondOfDay / 3600,
        .minute = secondOfDay / 60 % 60,
    };
}

int Calendar::hour(double unixSeconds) const {
    return fields(unixSeconds).hour;
}

double Calendar::startOfMinute(double unixSeconds) const {
    if (!std::isfinite(unixSeconds)) {
        return unixSeconds;
    }
    const double offset = offsetSeconds(unixSeconds);
    return std::floor((unixSeconds + offset) / 60.0) * 60.0 - offset;
}

std::optional<double> Calendar::nextMatch(double after, int weekday, int hour, int minute) const {
    if (weekday < 1 || weekday > 7 || hour < 0 || hour > 23 || minute < 0 || minute > 59 ||
        std::isnan(after) || after >= kLatest) {
        return std::nullopt;
    }
    const double start = std::max(after, kEarliest - kSecondsPerDay);
    std::chrono::sys_days day = dayOf(start + offsetSeconds(start));
    const double wallTime = hour * 3600.0 + minute * 60.0;
    for (int i = 0; i < kSearchDays; ++i, day += std::chrono::days{1}) {
        if (static_cast<int>(std::chrono::weekday{day}.c_encoding()) + 1 != weekday) {
            continue;
        }
        const double local = secondsOf(day) + wallTime;
        // The instants showing this wall time are local - offset for the offsets in force
        // around it. Offsets change at most a few times a day even in the oddest zone, so
        // sampling a day either side finds every candidate; each is kept only if the zone
        // really shows that wall time then. None means the time was skipped; two mean it
        // was repeated, and the earlier counts.
        // The second pass of a repeated time never matches, even when the first lies
        // before `after`.
        std::optional<double> first;
        for (int k = -8; k <= 8; ++k) {
            const double candidate = local - offsetSeconds(local + k * 3 * 3600.0);
            if (candidate + offsetSeconds(candidate) == local && (!first || candidate < *first)) {
                first = candidate;
            }
        }
        if (first && *first > after) {
            return first;
        }
    }
    return std::nullopt;
}

} // namespace nimbral
