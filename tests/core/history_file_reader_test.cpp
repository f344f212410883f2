/*
 * Checks that the quick history file reader and AirHistoryStore::decode give the same histories,
 * bit for bit, as the strict path of parseObject plus AirHistory::fromJson, and fail on the same
 * texts with the same messages. The quick reader returns a value only for texts it decodes by
 * itself; for the rest it returns no value, and the store's decode must still match the strict
 * path. slowDecode and decode both turn a JsonDecodeError into no value so their results compare
 * as optionals.
 */
#include "tests/core/air_history_fixtures.h"
#include "tests/support/test_now.h"

#include "core/history/air_history_file_reader.h"
#include "core/history/air_history_store.h"
#include "core/util/json_fields.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <optional>
#include <vector>

namespace nimbral {
namespace {

using test::historyOf;

using test::kNow;

// What the file decoded to before the quick reader existed: Qt's strict reader and the
// record decoders, one history at a time.
std::optional<QMap<QString, AirHistory>> slowDecode(const QByteArray& text) {
    // Each top-level key is a serial whose value is decoded as its history, and an error in any
    // one of them fails the whole text.
    try {
        const QJsonObject object = json::parseObject(text);
        QMap<QString, AirHistory> histories;
        for (auto it = object.begin(); it != object.end(); ++it) {
            histories.insert(it.key(), AirHistory::fromJson(it.value(), it.key()));
        }
        return histories;
    } catch (const JsonDecodeError&) {
        return std::nullopt;
    }
}

// Turns a refusal by the store's decoder into no value, giving the same shape as slowDecode.
std::optional<QMap<QString, AirHistory>> decode(const QByteArray& text) {
    try {
        return AirHistoryStore::decode(text);
    } catch (const JsonDecodeError&) {
        return std::nullopt;
    }
}

// Equal histories, every date and reading the same bits: a -0.0 where the old reader gave
// 0 would compare equal as a number.
bool identical(const QMap<QString, AirHistory>& a, const QMap<QString, AirHistory>& b) {
    // Keys are compared first, so a missing or extra serial fails before any samples are looked
    // at.
    if (a.keys() != b.keys()) {
        return false;
    }
    for (auto it = a.begin(); it != a.end(); ++it) {
        const auto& left = it.value().samples();
        const AirHistory other = b.value(it.key());
        const auto& right = other.samples();
        if (left.size() != right.size()) {
            return false;
        }
        for (size_t i = 0; i < left.size(); ++i) {
            // Dates are compared as raw bits, so -0.0 and 0.0 count as different.
            if (std::bit_cast<std::uint64_t>(left[i].date()) !=
                std::bit_cast<std::uint64_t>(right[i].date())) {
                return false;
            }
            // A metric present on one side only fails, and readings present on both sides must
            // also match bit for bit.
            for (AirMetric metric : kAllAirMetrics) {
                const auto x = left[i].values().value(metric);
                const auto y = right[i].values().value(metric);
                if (x.has_value() != y.has_value() ||
                    (x && std::bit_cast<std::uint64_t>(*x) != std::bit_cast<std::uint64_t>(*y))) {
                    return false;
                }
            }
        }
    }
    return true;
}

// Builds a file with one serial A holding one sample; date and values are spliced in unquoted, so
// tests can place numbers, null or malformed JSON there verbatim, with values as an array of
// alternating metric names and readings.
QByteArray oneSample(const QByteArray& date, const QByteArray& values) {
    return R"({"A":{"samples":[{"date":)" + date + R"(,"values":)" + values + "}]}}";
}

TEST(HistoryFileReader, TakesWhatTheAppWritesAndGivesTheSameHistories) {
    // Every metric gets a distinct reading, 0.1 plus its enum value, so a reading filed under the
    // wrong metric would show up.
    std::vector<std::pair<AirMetric, double>> all;
    for (AirMetric metric : kAllAirMetrics) {
        all.emplace_back(metric, 0.1 + static_cast<int>(metric));
    }
    // The serials cover a plain one, one needing JSON escapes and non-ASCII text, and one with no
    // samples; dates carry fractions and readings include a tiny exponent and a long decimal tail.
    const QMap<QString, AirHistory> histories{
        {QStringLiteral("NK6-EU-AAA0001A"),
         historyOf({{kNow - 86'400.25, all},
                    {kNow - 60.0004, {{AirMetric::formaldehyde, 2e-05}, {AirMetric::pm25, 0}}},
                    {kNow, {{AirMetric::temperature, 21.350000000000023}}}})},
        {QStringLiteral("quote\" back\\ tab\t é"),
         historyOf({{kNow, {{AirMetric::humidity, 38}}}})},
        {QStringLiteral("empty"), AirHistory()},
    };
    const QByteArray text = AirHistoryStore::encode(histories);
    // The quick reader must accept the store's own output, equal the source histories by value and
    // equal the strict path bit for bit.
    const auto quick = AirHistoryFileReader::read(text);
    ASSERT_TRUE(quick.has_value()) << text.constData();
    EXPECT_EQ(*quick, histories);
    ASSERT_TRUE(slowDecode(text));
    EXPECT_TRUE(identical(*quick, *slowDecode(text)));
    EXPECT_TRUE(AirHistoryFileReader::read("{}").has_value());
}

// Each text decodes to the same histories as before, or fails as before. `quick` says whether
// the quick reader may answer it itself; where it may not, the old reader decides.
TEST(HistoryFileReader, AgreesWithTheStrictReaderOnEveryOddText) {
    const QByteArray deep = QByteArray(40, '[') + QByteArray(40, ']');
    struct Case {
        const char* name;
        QByteArray text;
        bool accepted;
        bool quick;
    };
    // The quick column marks valid texts the quick reader declines: zero written as 0.0, -0.0 or
    // 0e-400, integers outside the 64-bit range, repeated keys where the last one wins, a byte
    // order mark and deep nesting. It also declines every refused text, leaving the error to the
    // strict path, while the largest unsigned 64-bit integer stays quick.
    const Case cases[] = {
        {"integer date", oneSample("1799999999000", R"(["pm25",7])"), true, true},
        {"exponent forms", oneSample("1.7999999990005E+12", R"(["voc",5e-324,"pm10",1E2])"), true,
         true},
        {"escaped metric key", oneSample("1", R"(["p\u006d25",7])"), true, true},
        {"NUL in a serial", R"({"A\u0000B":{"samples":[]}})", true, true},
        {"unknown keys with plain values",
         R"({"A":{"v":[1,{"x":null}],"samples":[{"note":"hi","date":1,"values":[]}]}})", true,
         true},
        {"largest unsigned integer", oneSample("18446744073709551615", "[]"), true, true},
        {"zero written as 0.0", oneSample("1", R"(["pm25",0.0])"), true, false},
        {"negative zero date", oneSample("-0.0", "[]"), true, false},
        {"zero with a huge negative exponent", oneSample("1", R"(["pm25",0e-400])"), true, false},
        {"reading that underflows", oneSample("1", R"(["pm25",1e-400])"), false, false},
        {"underflow in an unknown key", R"({"A":{"samples":[],"x":[-1e-400]}})", false, false},
        {"reading that overflows", oneSample("1", R"(["pm25",1.8e308])"), false, false},
        {"integer beyond 64 bits", oneSample("100000000000000000000", "[]"), true, false},
        {"integer below the 64-bit range", oneSample("-9223372036854775809", "[]"), true, false},
        {"repeated date, the last one counts",
         R"({"A":{"samples":[{"date":"x","date":5,"values":[]}]}})", true, false},
        {"repeated samples", R"({"A":{"samples":7,"samples":[]}})", true, false},
        {"repeated serial", R"({"A":{"samples":7},"A":{"samples":[]}})", true, false},
        {"byte order mark", "\xEF\xBB\xBF{}", true, false},
        {"deep nesting in an unknown key", R"({"A":{"samples":[],"x":)" + deep + "}}", true, false},
        {"lone low surrogate", R"({"\udc00":{"samples":[]}})", false, false},
        {"high surrogate without its pair", R"({"\ud800\u0041":{"samples":[]}})", false, false},
        {"raw control character", "{\"A\x01\":{\"samples\":[]}}", false, false},
        {"invalid UTF-8", "{\"A\xff\":{\"samples\":[]}}", false, false},
        {"bare decimal point", oneSample("1.", "[]"), false, false},
        {"leading zero", oneSample("01", "[]"), false, false},
        {"trailing text", "{} x", false, false},
        {"trailing NUL", QByteArray("{}\0", 3), false, false},
        {"empty text", "", false, false},
        {"array at the top", "[]", false, false},
        {"odd values", oneSample("1", R"(["pm25"])"), false, false},
        {"unknown metric", oneSample("1", R"(["ozone",1])"), false, false},
        {"reading as text", oneSample("1", R"(["pm25","7"])"), false, false},
        {"null date", oneSample("null", "[]"), false, false},
        {"history not an object", R"({"A":[]})", false, false},
        {"no samples", R"({"A":{}})", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto before = slowDecode(c.text);
        const auto now = decode(c.text);
        // Both readers are asserted against the accepted column, so the table also pins the strict
        // reader's own results, such as accepting 0e-400 but refusing 1e-400 and 1.8e308.
        ASSERT_EQ(before.has_value(), c.accepted);
        ASSERT_EQ(now.has_value(), c.accepted);
        if (c.accepted) {
            EXPECT_TRUE(identical(*now, *before));
        }
        EXPECT_EQ(AirHistoryFileReader::read(c.text).has_value(), c.quick);
    }
}

// A refused text is refused with the message it always had.
TEST(HistoryFileReader, RefusalsKeepTheirMessages) {
    // Returns the message of the JsonDecodeError the decoder throws, or an empty string when it
    // throws none; the assertion below keeps two empty messages from passing as a match.
    const auto message = [](auto decoder, const QByteArray& text) {
        try {
            decoder(text);
        } catch (const JsonDecodeError& error) {
            return error.message();
        }
        return QString();
    };
    // Same steps as slowDecode but lets the error escape so its message can be read.
    const auto slow = [](const QByteArray& text) {
        const QJsonObject object = json::parseObject(text);
        for (auto it = object.begin(); it != object.end(); ++it) {
            AirHistory::fromJson(it.value(), it.key());
        }
    };
    // One text for each kind of refusal: an unknown metric, a history that is not an object, an
    // underflowing reading, an array at the top and a raw control character in a key.
    for (const QByteArray& text :
         {oneSample("1", R"(["ozone",1])"), QByteArray(R"({"A":[]})"),
          oneSample("1", R"(["pm25",1e-400])"), QByteArray("[]"), QByteArray("{\"A\x01\":1}")}) {
        const QString before = message(slow, text);
        ASSERT_FALSE(before.isEmpty()) << text.constData();
        EXPECT_EQ(message(&AirHistoryStore::decode, text), before);
    }
}

} // namespace
} // namespace nimbral
