/*
 * Tests the AirMetric identifiers, titles and units, and metricValue. metricValue reads a metric
 * from a snapshot's raw sensor strings, converts the value, and checks its range and freshness.
 * freshSnapshot makes a connected snapshot whose sensor time is one second before kNow and which
 * has no per-key observation times, so each case changes only what it tests.
 */
#include "core/model/air_metric.h"
#include "tests/support/test_now.h"
#include "core/model/device_snapshot.h"
#include "core/util/json_fields.h"
#include "tests/support/german_locale.h"

#include <gtest/gtest.h>

namespace nimbral {
namespace {

using test::kNow;

DeviceSnapshot freshSnapshot(std::initializer_list<std::pair<const char*, const char*>> sensors) {
    DeviceSnapshot s(QStringLiteral("S"), QStringLiteral("N"));
    s.connected = true;
    s.sensorsAt = kNow - 1.0;
    for (const auto& [k, v] : sensors) {
        s.sensors.insert(QString::fromLatin1(k), QString::fromLatin1(v));
    }
    return s;
}

TEST(AirMetricNames, TextsAndOrder) {
    const char* ids[] = {"pm25",        "pm10", "temperature", "humidity", "voc", "nitrogenDioxide",
                         "formaldehyde"};
    const char16_t* titles[] = {u"PM2.5", u"PM10",     u"Temperature", u"Humidity",
                                u"VOC",   u"NO\u2082", u"Formaldehyde"};
    const char16_t* units[] = {u"\u00B5g/m\u00B3", u"\u00B5g/m\u00B3", u"\u00B0C",   u"%",
                               u"index",           u"index",           u"mg/m\u00B3"};
    for (size_t i = 0; i < kAllAirMetrics.size(); ++i) {
        const AirMetric m = kAllAirMetrics[i];
        // The enum values run in the order of kAllAirMetrics, and each one round-trips through
        // JSON.
        EXPECT_EQ(static_cast<size_t>(m), i);
        EXPECT_EQ(rawValue(m), QString::fromLatin1(ids[i]));
        EXPECT_EQ(title(m), QString::fromUtf16(titles[i]));
        EXPECT_EQ(unit(m), QString::fromUtf16(units[i]));
        EXPECT_EQ(airMetricFromJson(toJson(m), QStringLiteral("m")), m);
    }
    EXPECT_EQ(airMetricFromRawValue(QStringLiteral("nitrogenDioxide")), AirMetric::nitrogenDioxide);
    // Only the exact identifiers parse; a title, another spelling or the empty string gives
    // nothing.
    for (const char16_t* bad : {u"NO\u2082", u"no2", u"PM25", u""}) {
        EXPECT_FALSE(airMetricFromRawValue(QString::fromUtf16(bad)));
    }
    EXPECT_THROW(airMetricFromJson(QJsonValue(1), QStringLiteral("m")), JsonDecodeError);
}

TEST(AirMetricValue, ConversionsAndRanges) {
    struct Case {
        AirMetric metric;
        const char* key;
        const char* raw;
        std::optional<double> expected;
    };
    // Temperature arrives in tenths of kelvin: 2950 / 10 - 273.15 gives 21.85 with floating-point
    // error. 2332 is accepted while 2331 and 3540 fall outside the range. Humidity above 100 is
    // refused, VOC and NO2 come in tenths and formaldehyde in thousandths. Infinite, NaN, padded,
    // suffixed or overflowing strings give no value.
    const Case cases[] = {
        {AirMetric::pm25, "p25r", "0012", 12.0},
        {AirMetric::pm10, "p10r", "0007", 7.0},
        {AirMetric::temperature, "tact", "2950", 21.850000000000023},
        {AirMetric::temperature, "tact", "2332", 2332 / 10.0 - 273.15},
        {AirMetric::temperature, "tact", "2331", std::nullopt},
        {AirMetric::temperature, "tact", "3540", std::nullopt},
        {AirMetric::humidity, "hact", "0100", 100.0},
        {AirMetric::humidity, "hact", "0101", std::nullopt},
        {AirMetric::voc, "va10", "0015", 1.5},
        {AirMetric::nitrogenDioxide, "noxl", "0003", 0.3},
        {AirMetric::formaldehyde, "hchr", "0002", 0.002},
        {AirMetric::pm25, "p25r", "inf", std::nullopt},
        {AirMetric::pm25, "p25r", "nan", std::nullopt},
        {AirMetric::pm25, "p25r", " 12", std::nullopt},
        {AirMetric::pm25, "p25r", "12 ", std::nullopt},
        {AirMetric::pm25, "p25r", "12ug", std::nullopt},
        {AirMetric::pm25, "p25r", "1e999", std::nullopt},
    };
    for (const Case& c : cases) {
        const DeviceSnapshot s = freshSnapshot({{c.key, c.raw}});
        EXPECT_EQ(metricValue(c.metric, s, kNow), c.expected) << c.key << "=" << c.raw;
    }
}

TEST(AirMetricValue, KeyPreferenceAndPerKeyFreshness) {
    // Unparsable first key is skipped; a parsable but negative one decides.
    EXPECT_EQ(metricValue(AirMetric::pm25, freshSnapshot({{"pm25", "0008"}}), kNow), 8.0);
    EXPECT_EQ(metricValue(AirMetric::pm25, freshSnapshot({{"p25r", "xx"}, {"pm25", "0008"}}), kNow),
              8.0);
    EXPECT_EQ(metricValue(AirMetric::pm25, freshSnapshot({{"p25r", "-1"}, {"pm25", "0008"}}), kNow),
              std::nullopt);
    EXPECT_EQ(
        metricValue(AirMetric::pm25, freshSnapshot({{"p25r", "0005"}, {"pm25", "0008"}}), kNow),
        5.0);

    DeviceSnapshot s = freshSnapshot({{"p25r", "0005"}, {"pm25", "0008"}});
    s.sensorObservedAt.insert(QStringLiteral("pm25"), kNow - 2.0);
    // Once any per-key observation time exists, a key without one is skipped, so p25r drops out
    // and pm25 decides.
    EXPECT_EQ(metricValue(AirMetric::pm25, s, kNow), 8.0);

    s.sensorObservedAt = {{QStringLiteral("hact"), kNow}};
    EXPECT_EQ(metricValue(AirMetric::pm25, s, kNow), std::nullopt);

    // p25r at 91 s is stale and pm25 at 90 s is fresh, so pm25 decides.
    s.sensorObservedAt = {{QStringLiteral("p25r"), kNow - 91.0},
                          {QStringLiteral("pm25"), kNow - 90.0}};
    EXPECT_EQ(metricValue(AirMetric::pm25, s, kNow), 8.0);
    // A future stamp makes p25r unusable, and pm25, now without a stamp, is skipped too.
    s.sensorObservedAt = {{QStringLiteral("p25r"), kNow + 1.0}};
    EXPECT_EQ(metricValue(AirMetric::pm25, s, kNow), std::nullopt);
}

TEST(AirMetricValue, SnapshotFreshness) {
    DeviceSnapshot s = freshSnapshot({{"p25r", "0012"}});
    const struct {
        bool connected;
        std::optional<double> age;
        bool reading;
    } cases[] = {{true, 90.0, true},  {true, 90.5, false},         {true, -1.0, false},
                 {false, 1.0, false}, {true, std::nullopt, false}, {true, 0.0, true}};
    // A snapshot age of 90 s passes and 90.5 s fails. A future sensor time, a disconnection or no
    // sensor time give no reading, while an age of zero does.
    for (const auto& c : cases) {
        s.connected = c.connected;
        s.sensorsAt = c.age ? std::optional<double>(kNow - *c.age) : std::nullopt;
        EXPECT_EQ(metricValue(AirMetric::pm25, s, kNow).has_value(), c.reading)
            << c.connected << " " << c.age.value_or(-1);
    }
}

TEST(AirMetricValue, GermanLocaleStillReadsPoints) {
    const test::GermanLocale german;
    ASSERT_TRUE(german.active()) << "de_DE.UTF-8 is not generated; run scripts/setup";
    // p25r with a point parses despite the German locale. p10r with a comma does not parse and is
    // skipped, so pm10 falls back to its second key.
    const DeviceSnapshot s = freshSnapshot({{"p25r", "12.5"}, {"p10r", "12,5"}, {"pm10", "3"}});
    EXPECT_EQ(metricValue(AirMetric::pm25, s, kNow), 12.5);
    EXPECT_EQ(metricValue(AirMetric::pm10, s, kNow), 3.0);
}

} // namespace
} // namespace nimbral
