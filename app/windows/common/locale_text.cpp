/*
 * Formats dates, times, numbers and weekday names in the user's locale through ICU. Every public
 * function first maps the process's current C locale of the matching category to an ICU locale
 * with localeOf, then builds a new ICU formatter or calendar for that one call and frees it on
 * return. The three date functions end in formatted, which sets the host's present time zone and
 * turns Unix seconds into ICU's milliseconds. When ICU fails, a function returns an empty string,
 * Sunday as the first day, or Qt's own number text instead.
 */
#include "app/windows/common/locale_text.h"

#include <unicode/calendar.h>
#include <unicode/datefmt.h>
#include <unicode/dtfmtsym.h>
#include <unicode/dtptngen.h>
#include <unicode/numfmt.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <clocale>
#include <memory>
#include <string>

namespace nimbral::locale_text {
namespace {

// "de_DE.UTF-8" and "de_DE@euro" name ICU's "de_DE"; the C and POSIX locales its POSIX one.
icu::Locale localeOf(int category) {
    // Passing nullptr only queries the category's locale name and changes nothing.
    const char* name = std::setlocale(category, nullptr);
    std::string id = name ? name : "C";
    // With neither '.' nor '@' present, find_first_of gives npos and substr keeps the whole name.
    id = id.substr(0, id.find_first_of(".@"));
    // A name that starts with '.' or '@' is cut to nothing and also falls back here.
    if (id.empty() || id == "C" || id == "POSIX") {
        return icu::Locale("en_US_POSIX");
    }
    return icu::Locale(id.c_str());
}

QString toQString(const icu::UnicodeString& text) {
    // ICU and Qt both hold UTF-16, so the buffer is read as QChars; the QString constructor copies
    // it.
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

// The date in the local zone through `format`, or nothing when ICU made none.
QString formatted(icu::DateFormat* format, double unixSeconds) {
    if (!format) {
        return {};
    }
    // The formatter takes ownership of the zone; detecting it on every call follows a zone change.
    format->adoptTimeZone(icu::TimeZone::detectHostTimeZone());
    icu::UnicodeString text;
    // ICU's UDate counts milliseconds: 1.5 seconds becomes 1500.0.
    format->format(unixSeconds * 1000.0, text);
    return toQString(text);
}

} // namespace

QString mediumDateShortTime(double unixSeconds) {
    // createDateTimeInstance can return null; formatted turns that into an empty string.
    const std::unique_ptr<icu::DateFormat> format(icu::DateFormat::createDateTimeInstance(
        icu::DateFormat::kMedium, icu::DateFormat::kShort, localeOf(LC_TIME)));
    return formatted(format.get(), unixSeconds);
}

QString shortTime(double unixSeconds) {
    const std::unique_ptr<icu::DateFormat> format(
        icu::DateFormat::createTimeInstance(icu::DateFormat::kShort, localeOf(LC_TIME)));
    return formatted(format.get(), unixSeconds);
}

QString dayAndMonth(double unixSeconds) {
    const icu::Locale locale = localeOf(LC_TIME);
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<icu::DateTimePatternGenerator> patterns(
        icu::DateTimePatternGenerator::createInstance(locale, status));
    if (U_FAILURE(status) || !patterns) {
        return {};
    }
    // "MMMd" asks for the abbreviated month and the day; the generator supplies the locale's order
    // and punctuation.
    const icu::UnicodeString pattern = patterns->getBestPattern(u"MMMd", status);
    // A failure from getBestPattern stays in status, so the single check below covers both steps.
    icu::SimpleDateFormat format(pattern, locale, status);
    if (U_FAILURE(status)) {
        return {};
    }
    return formatted(&format, unixSeconds);
}

int firstDayOfWeek() {
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<icu::Calendar> calendar(
        icu::Calendar::createInstance(localeOf(LC_TIME), status));
    if (U_FAILURE(status) || !calendar) {
        // 1 is ICU's UCAL_SUNDAY.
        return 1;
    }
    return static_cast<int>(calendar->getFirstDayOfWeek(status));
}

QString number(double value) {
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<icu::NumberFormat> format(
        icu::NumberFormat::createInstance(localeOf(LC_NUMERIC), status));
    if (U_FAILURE(status) || !format) {
        // This fallback ignores the locale's digits and separators.
        return QString::number(value);
    }
    // Whole numbers show no fraction and others at most three digits: 3 gives "3", 1.23456 gives
    // "1.235" in English.
    format->setMinimumFractionDigits(0);
    format->setMaximumFractionDigits(3);
    icu::UnicodeString text;
    format->format(value, text);
    return toQString(text);
}

QStringList shortWeekdays() {
    UErrorCode status = U_ZERO_ERROR;
    const icu::DateFormatSymbols symbols(localeOf(LC_TIME), status);
    int32_t count = 0;
    const icu::UnicodeString* names = symbols.getShortWeekdays(count);
    QStringList days;
    // ICU's list is indexed by UCAL_SUNDAY (1) to UCAL_SATURDAY (7); entry 0 is empty.
    for (int day = 1; day <= 7; ++day) {
        // On failure, or when ICU's list is shorter, the entry is empty, so the list still holds
        // seven names.
        days.append(U_SUCCESS(status) && day < count ? toQString(names[day]) : QString());
    }
    return days;
}

} // namespace nimbral::locale_text
