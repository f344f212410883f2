/*
 * Parses and formats numbers the same way whatever the process locale is. Parsing calls strtod_l
 * with one shared C locale. Formatting switches the calling thread to that locale around snprintf.
 * Whole integers go through a digit loop of their own, which enforces the header's grammar and the
 * 64-bit range.
 */
#include "core/util/numbers.h"

#include <QString>

#include <cerrno>
#include <charconv>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <locale.h>

namespace nimbral {
namespace {

locale_t cLocale() {
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

bool isCSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Runs a printf-family call with the C locale as the calling thread's locale.
template <typename Fn> auto withCLocale(Fn fn) {
    // uselocale affects only the calling thread, and the previous locale is put back once fn
    // returns.
    const locale_t previous = uselocale(cLocale());
    auto result = fn();
    uselocale(previous);
    return result;
}

std::string formatWith(const char* format, double value, int precision) {
    return withCLocale([&] {
        char buffer[512];
        const int n = precision < 0
                          ? std::snprintf(buffer, sizeof buffer, format, value)
                          : std::snprintf(buffer, sizeof buffer, format, precision, value);
        if (n < 0) {
            return std::string();
        }
        // snprintf returns the length it wanted, so 512 or more means the text was cut; it is then
        // written again into n + 1 bytes, and resize drops the terminator's byte.
        if (static_cast<size_t>(n) < sizeof buffer) {
            return std::string(buffer, static_cast<size_t>(n));
        }
        std::string large(static_cast<size_t>(n) + 1, '\0');
        if (precision < 0) {
            std::snprintf(large.data(), large.size(), format, value);
        } else {
            std::snprintf(large.data(), large.size(), format, precision, value);
        }
        large.resize(static_cast<size_t>(n));
        return large;
    });
}

} // namespace

std::optional<double> parseNumber(std::string_view text) {
    // strtod would silently skip leading white space, so such text is refused here.
    if (text.empty() || isCSpace(text.front())) {
        return std::nullopt;
    }
    // strtod needs a terminated string, and must not stop at an embedded NUL unnoticed.
    const std::string copy(text);
    if (copy.size() != std::char_traits<char>::length(copy.c_str())) {
        return std::nullopt;
    }
    char* end = nullptr;
    errno = 0;
    const double value = strtod_l(copy.c_str(), &end, cLocale());
    // A range error gives nothing, and so does any text after the number: for "1.5x" end stops at
    // 'x' instead of the string's end.
    if (errno == ERANGE || end != copy.c_str() + copy.size()) {
        return std::nullopt;
    }
    return value;
}

std::optional<double> parseNumber(const QString& text) {
    return parseNumber(std::string_view(text.toUtf8().toStdString()));
}

std::optional<std::int64_t> parseWholeInteger(std::string_view text) {
    if (text.empty()) {
        return std::nullopt;
    }
    bool negative = false;
    if (text.front() == '+' || text.front() == '-') {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) {
        return std::nullopt;
    }
    for (char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
    }
    // Accumulate towards the negative side so that the minimum value fits.
    std::int64_t value = 0;
    constexpr std::int64_t min = std::numeric_limits<std::int64_t>::min();
    for (char c : text) {
        const int digit = c - '0';
        // Keeps value * 10 - digit at or above min; with a negative dividend the division
        // truncates towards zero, which here rounds upwards. With value at -922337203685477580 and
        // digit 9 the bound is -922337203685477579, so parsing stops; with digit 8 the result
        // lands exactly on min.
        if (value < (min + digit) / 10) {
            return std::nullopt;
        }
        value = value * 10 - digit;
    }
    if (!negative) {
        // min has no positive counterpart: "9223372036854775808" accumulates to min and is refused
        // here, while "-9223372036854775808" returns it.
        if (value == min) {
            return std::nullopt;
        }
        value = -value;
    }
    return value;
}

std::optional<std::int64_t> parseWholeInteger(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    return parseWholeInteger(std::string_view(utf8.constData(), static_cast<size_t>(utf8.size())));
}

std::string formatG(double value) {
    return formatWith("%g", value, -1);
}

std::string formatFixed(double value, int fractions) {
    return formatWith("%.*f", value, fractions);
}

std::string fourDigits(std::int64_t value) {
    char buffer[32];
    // Values under 1000 get leading zeros, so 7 becomes "0007"; larger ones print in full.
    const int n = std::snprintf(buffer, sizeof buffer, "%04lld", static_cast<long long>(value));
    return std::string(buffer, static_cast<size_t>(n));
}

} // namespace nimbral
