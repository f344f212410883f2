#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

class QString;

namespace nimbral {

// Number rule for purifier texts: the whole text is one floating-point number in the C
// locale (sign, digits, fraction, exponent, hexadecimal floats, inf and nan included), it
// is not empty and does not begin with white space, and its value is within the double
// range (a range error gives nothing). The result may be infinite or NaN when the text
// says so; callers that need a reading test that themselves.
std::optional<double> parseNumber(std::string_view text);
std::optional<double> parseNumber(const QString& text);

// Whole-integer rule: an optional single "+" or "-", then one or more ASCII digits and
// nothing else, within the signed 64-bit range. Leading zeros are allowed.
std::optional<std::int64_t> parseWholeInteger(std::string_view text);
std::optional<std::int64_t> parseWholeInteger(const QString& text);

// printf-style formatting in the C locale, whatever the process locale is.
std::string formatG(double value);                    // "%g"
std::string formatFixed(double value, int fractions); // "%.Nf"

// "%04d"-style zero padding of a non-negative value to four digits.
std::string fourDigits(std::int64_t value);

} // namespace nimbral
