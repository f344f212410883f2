/*
 * Table tests for small parsing and formatting helpers: number and whole-integer parsing, zero
 * padding, UUID text, 2001-based and ISO 8601 times, and the strict JSON reader. Each table pairs
 * an input with its expected result and tags failures with that input. The number and JSON tables
 * pin what is refused as carefully as what is accepted. One test switches the process to a German
 * locale to show that these helpers do not follow it.
 */
#include "core/util/dates.h"
#include "core/util/json_fields.h"
#include "core/util/numbers.h"
#include "core/util/uuid.h"
#include "tests/support/german_locale.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace nimbral {
namespace {

TEST(NumberRule, ReadsCleanNumbersAndRefusesTheRest) {
    struct Case {
        const char* text;
        std::optional<double> expected;
    };
    // A sign, leading zeros, an exponent and a 0x prefix are accepted. Whitespace at either end,
    // trailing text, a decimal comma and values too large for a double are refused.
    const Case cases[] = {
        {"12.5", 12.5},
        {"0004", 4.0},
        {"-3", -3.0},
        {"+7", 7.0},
        {"1e3", 1000.0},
        {"0x10", 16.0},
        {"", std::nullopt},
        {" 5", std::nullopt},
        {"\t5", std::nullopt},
        {"5 ", std::nullopt},
        {"5ug", std::nullopt},
        {"12,5", std::nullopt},
        {"1e400", std::nullopt},
        {"-1e400", std::nullopt},
        {"abc", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parseNumber(std::string_view(c.text)), c.expected) << c.text;
    }
    // "inf" and "nan" are accepted and give non-finite values.
    EXPECT_TRUE(std::isinf(*parseNumber(std::string_view("inf"))));
    EXPECT_TRUE(std::isnan(*parseNumber(std::string_view("nan"))));
    // The view is two characters long, so the trailing NUL counts as extra text and the input is
    // refused: the whole view must be consumed.
    EXPECT_EQ(parseNumber(std::string_view("5\0", 2)), std::nullopt);
}

TEST(NumberRule, IgnoresTheProcessLocale) {
    // The German locale writes decimals with a comma; the assert stops the test when that locale
    // cannot be switched on.
    test::GermanLocale german;
    ASSERT_TRUE(german.active()) << "de_DE.UTF-8 is not generated; run scripts/setup";
    EXPECT_EQ(parseNumber(std::string_view("12.5")), 12.5);
    EXPECT_EQ(parseNumber(std::string_view("12,5")), std::nullopt);
    EXPECT_EQ(formatG(12.5), "12.5");
    // Formatting must also keep the point, giving "21.9" rather than "21,9".
    EXPECT_EQ(formatFixed(21.85, 1), "21.9");
}

TEST(WholeIntegerRule, Table) {
    struct Case {
        const char* text;
        std::optional<std::int64_t> expected;
    };
    // Only an optional single sign followed by digits is accepted, within exactly the int64 range;
    // decimals and exponents that parseNumber takes are refused here.
    const Case cases[] = {
        {"0004", 4},
        {"+7", 7},
        {"-0", 0},
        {"-12", -12},
        {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
        {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
        {"9223372036854775808", std::nullopt},
        {"-9223372036854775809", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"+-1", std::nullopt},
        {" 4", std::nullopt},
        {"4.0", std::nullopt},
        {"AUTO", std::nullopt},
        {"1e3", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parseWholeInteger(std::string_view(c.text)), c.expected) << c.text;
    }
}

TEST(FourDigits, PadsToFour) {
    // Numbers are padded with leading zeros to four digits.
    EXPECT_EQ(fourDigits(5), "0005");
    EXPECT_EQ(fourDigits(355), "0355");
    EXPECT_EQ(fourDigits(540), "0540");
}

TEST(UuidText, ParsesStrictlyAndWritesUpperCase) {
    // Lowercase input is accepted but written back in upper case, and the written text parses to
    // the same value.
    const auto uuid = Uuid::parse(QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e"));
    ASSERT_TRUE(uuid);
    EXPECT_EQ(uuid->toString(), QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E"));
    EXPECT_EQ(Uuid::parse(uuid->toString()), uuid);
    // Refused: no hyphens, braces, one digit short, a non-hex digit, a misplaced hyphen and a
    // leading space.
    for (const char* bad :
         {"", "0f8fad5bd9cb469fa16570867728950e", "{0f8fad5b-d9cb-469f-a165-70867728950e}",
          "0f8fad5b-d9cb-469f-a165-70867728950", "0f8fad5b-d9cb-469f-a165-70867728950g",
          "0f8fad5b-d9cb-469f-a16570867728950e-", " f8fad5b-d9cb-469f-a165-70867728950e"}) {
        EXPECT_FALSE(Uuid::parse(QString::fromLatin1(bad))) << bad;
    }
    EXPECT_NE(Uuid::generate(), Uuid::generate());
}

TEST(Dates, EpochsAndIso8601) {
    // 978307200 Unix seconds is 2001-01-01T00:00:00Z, as the offset case further down also shows.
    EXPECT_EQ(toSeconds2001(978307200.0), 0.0);
    EXPECT_EQ(fromSeconds2001(1.5), 978307201.5);
    EXPECT_EQ(formatIso8601(0.0), QStringLiteral("1970-01-01T00:00:00Z"));
    EXPECT_EQ(formatIso8601(1.25, 3), QStringLiteral("1970-01-01T00:00:01.250Z"));
    EXPECT_EQ(formatIso8601(-0.5, 3), QStringLiteral("1969-12-31T23:59:59.500Z"));
    // Digits beyond those shown are cut, never rounded up into a later time.
    const struct {
        double seconds;
        int digits;
        const char* text;
    } cut[] = {
        {1.9996, 3, "1970-01-01T00:00:01.999Z"},
        {1'800'000'000.7, 0, "2027-01-15T08:00:00Z"},
        {1'800'000'059.999, 0, "2027-01-15T08:00:59Z"},
        {1.001, 3, "1970-01-01T00:00:01.001Z"},
        {-0.5, 0, "1969-12-31T23:59:59Z"},
        {-0.0001, 3, "1969-12-31T23:59:59.999Z"},
    };
    for (const auto& c : cut) {
        EXPECT_EQ(formatIso8601(c.seconds, c.digits), QString::fromLatin1(c.text))
            << c.seconds << " with " << c.digits << " digits";
    }
    EXPECT_EQ(parseIso8601(QStringLiteral("1970-01-01T00:00:01.250Z")), 1.25);
    // The offset is applied: 01:00 at +01:00 is 00:00 UTC, which is 978307200.
    EXPECT_EQ(parseIso8601(QStringLiteral("2001-01-01T01:00:00+01:00")), 978307200.0);
    EXPECT_FALSE(parseIso8601(QStringLiteral("yesterday")));
}

TEST(JsonDocument, FollowsTheGrammarExactly) {
    // Accepted: every escape, a surrogate pair, an escaped NUL, a raw DEL byte, every number form,
    // surrounding whitespace and dots inside strings.
    const char* const wellFormed[] = {
        R"({"a":"x\"y\\z\/\b\f\n\r\t\u00e9"})",
        R"(["\ud83d\ude00", "\u0000"])",
        "[\"DEL \x7f is no control character\"]",
        R"([0, -0, 1.5, -0.25, 1e5, 1E+5, 2.5e-3, 10.01])",
        " \t\r\n[ ]\n",
        R"({"a.b": "1.", ".5": [".", "x\\."]})",
    };
    for (const char* text : wellFormed) {
        EXPECT_NO_THROW(json::parseDocument(text)) << text;
    }
    // The escaped surrogate pair decodes to a single code point of four UTF-8 bytes.
    EXPECT_EQ(json::parseDocument(R"(["\ud83d\ude00"])").toArray().at(0).toString(),
              QString::fromUtf8("\xF0\x9F\x98\x80"));

    // Refused: raw control characters in strings, unknown escapes, lone or badly paired
    // surrogates, numbers without digits on both sides of the point, a top-level value that is
    // neither array nor object, a trailing comma and trailing text.
    const char* const malformed[] = {
        "{\"a\":\"x\ny\"}", // a raw line feed inside a string
        "[\"\t\"]",         // a raw tab
        R"(["\q"])",
        R"(["\x41"])",
        R"(["\'"])",
        R"(["\0"])",
        R"(["\ud800"])", // a high surrogate alone
        R"(["\ud800\u0041"])",
        R"(["\udc00"])",
        R"(["\ud800\n"])",
        "[1.]",
        "[.5]",
        "[-.5]",
        "[1.e5]",
        "42",
        "null",
        "[1,]",
        "{} x",
    };
    for (const char* text : malformed) {
        EXPECT_THROW(json::parseDocument(text), JsonDecodeError) << text;
    }
    // parseObject also refuses an array at the top, and it applies the same escape rules.
    EXPECT_THROW(json::parseObject("[]"), JsonDecodeError);
    EXPECT_THROW(json::parseObject(R"({"a":"\q"})"), JsonDecodeError);
}

} // namespace
} // namespace nimbral
