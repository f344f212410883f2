/*
 * Fixes the CSV export of air history: a fixed header with one column per metric, CRLF line ends,
 * samples in date order with empty fields for missing readings, readings in their shortest
 * round-trip form and timestamps in UTC to the millisecond. Readings are formatted under a German
 * locale, whose decimal comma would show up if the formatting depended on the locale.
 */
#include "tests/core/air_history_fixtures.h"
#include "tests/support/german_locale.h"

#include "core/history/air_history_csv.h"

#include <gtest/gtest.h>

#include <limits>

namespace nimbral {
namespace {

using test::historyOf;

const QString kHeaderLine = QStringLiteral(
    "timestamp_utc,pm25_ug_m3,pm10_ug_m3,temperature_celsius,humidity_percent,voc_index,"
    "no2_index,formaldehyde_mg_m3\r\n");

// 2026-03-14T07:05:09Z
constexpr double kMorning = 1'773'471'909.0;

TEST(HistoryCsv, NoSamplesGiveTheHeaderAlone) {
    EXPECT_EQ(AirHistoryCSV::encode({}), kHeaderLine);
}

TEST(HistoryCsv, WritesSamplesOldestFirstWithEmptyFieldsForMissingReadings) {
    // The samples are given out of date order; the 0.2504 s sample comes out first, and the three
    // sharing a date keep the order they were given, including one with no readings at all.
    const AirHistory history = historyOf({
        {kMorning + 60.0, {{AirMetric::formaldehyde, 0.002}, {AirMetric::temperature, -3.5}}},
        {kMorning + 0.2504, {{AirMetric::pm25, 7.0}, {AirMetric::humidity, 38.5}}},
        {kMorning + 60.0, {}},
        {kMorning + 60.0, {{AirMetric::voc, 0.00005}, {AirMetric::nitrogenDioxide, 0.0}}},
    });
    EXPECT_EQ(AirHistoryCSV::encode(history.samples()),
              kHeaderLine + QStringLiteral("2026-03-14T07:05:09.250Z,7.0,,,38.5,,,\r\n"
                                           "2026-03-14T07:06:09.000Z,,,-3.5,,,,0.002\r\n"
                                           "2026-03-14T07:06:09.000Z,,,,,,,\r\n"
                                           "2026-03-14T07:06:09.000Z,,,,,5e-05,0.0,\r\n"));
}

TEST(HistoryCsv, ReadingsUseTheShortestRoundTripText) {
    // Whole numbers keep a trailing .0, negative zero is written as 0.0, small and large values
    // switch to exponent form with at least two exponent digits, and infinity and NaN become an
    // empty field.
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {12.0, "12.0"},
        {0.002, "0.002"},
        {38.5, "38.5"},
        {-3.5, "-3.5"},
        {0.0, "0.0"},
        {-0.0, "0.0"},
        {0.1 + 0.2, "0.30000000000000004"},
        {21.35, "21.35"},
        {1234567.0, "1234567.0"},
        {0.0001, "0.0001"},
        {0.00005, "5e-05"},
        {-0.000012345, "-1.2345e-05"},
        {1e-300, "1e-300"},
        {18014398509481984.0, "18014398509481984.0"},
        {1e17, "1e+17"},
        {std::numeric_limits<double>::infinity(), ""},
        {std::numeric_limits<double>::quiet_NaN(), ""},
    };
    test::GermanLocale german;
    ASSERT_TRUE(german.active()) << "de_DE.UTF-8 is not generated; run scripts/setup";
    for (const auto& c : cases) {
        EXPECT_EQ(AirHistoryCSV::formatReading(c.value), c.text) << c.text;
    }
}

// Fractions below a millisecond are dropped toward the earlier instant: 0.9999 s gives .999, and
// 0.0005 s before the epoch gives 23:59:59.999 of the previous day.
TEST(HistoryCsv, TimestampsDropThePartBelowAMillisecond) {
    EXPECT_EQ(AirHistoryCSV::formatTimestamp(kMorning + 0.2506), "2026-03-14T07:05:09.250Z");
    EXPECT_EQ(AirHistoryCSV::formatTimestamp(kMorning + 0.9999), "2026-03-14T07:05:09.999Z");
    EXPECT_EQ(AirHistoryCSV::formatTimestamp(0.0), "1970-01-01T00:00:00.000Z");
    EXPECT_EQ(AirHistoryCSV::formatTimestamp(-0.0005), "1969-12-31T23:59:59.999Z");
    EXPECT_EQ(AirHistoryCSV::formatTimestamp(951'782'400.0), "2000-02-29T00:00:00.000Z");
}

} // namespace
} // namespace nimbral
