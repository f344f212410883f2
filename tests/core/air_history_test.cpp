/*
 * Tests how AirHistory adds samples from snapshots through record, sorts, drops and thins them
 * through retain, and round-trips through JSON. Histories are built by decoding hand-made sample
 * lists through the fixture helpers, then compared either by their sample dates or as wholes.
 * record takes a snapshot and the current time and adds at most one sample. retain takes the
 * current time and applies the horizon, the full-resolution window and the sample cap.
 */
#include "tests/core/air_history_fixtures.h"
#include "tests/support/test_now.h"

#include "core/history/air_history.h"
#include "core/util/json_fields.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <cmath>

namespace nimbral {
namespace {

using test::datesOf;
using test::historyOf;
using test::sensorSnapshot;

using test::kDay;
using test::kNow;

// Two readings that convert, PM2.5 of 7 and humidity of 38, and one, va10 = INIT, that does not,
// so a recorded sample holds exactly two values.
const QMap<QString, QString> kReadings{
    {QStringLiteral("p25r"), QStringLiteral("0007")},
    {QStringLiteral("hact"), QStringLiteral("0038")},
    {QStringLiteral("va10"), QStringLiteral("INIT")},
};

TEST(AirHistoryRecord, SnapshotsThatDoNotQualifyChangeNothing) {
    // The history holds a sample past the horizon, so any retain() would show by dropping it.
    const AirHistory before = historyOf({{kNow - 40 * kDay, {{AirMetric::pm25, 3.0}}}});

    DeviceSnapshot disconnected = sensorSnapshot(kNow, kReadings);
    disconnected.connected = false;
    DeviceSnapshot noSensorTime = sensorSnapshot(kNow, kReadings);
    noSensorTime.sensorsAt.reset();
    const struct {
        const char* what;
        DeviceSnapshot snapshot;
    } cases[] = {
        {"disconnected", disconnected},
        {"no sensor time", noSensorTime},
        {"90.001 s old", sensorSnapshot(kNow - 90.001, kReadings)},
        {"1 s in the future", sensorSnapshot(kNow + 1.0, kReadings)},
        {"no metric value", sensorSnapshot(kNow, {{QStringLiteral("p25r"), QStringLiteral("x")}})},
    };
    // Each case starts from a copy of the same history, so any change at all shows as inequality.
    for (const auto& c : cases) {
        AirHistory history = before;
        history.record(c.snapshot, kNow);
        EXPECT_EQ(history, before) << c.what;
    }
}

TEST(AirHistoryRecord, StoresTheSensorTimeAndOnlyTheReadingsThatExist) {
    AirHistory history;
    // A snapshot 90 s old is the oldest still accepted, and the sample takes the sensor time, not
    // the time record was called.
    history.record(sensorSnapshot(kNow - 90.0, kReadings), kNow);
    ASSERT_EQ(history.samples().size(), 1u);
    const AirSample& sample = history.samples().front();
    EXPECT_EQ(sample.date(), kNow - 90.0);
    // A recorded sample's id equals its date.
    EXPECT_EQ(sample.id(), kNow - 90.0);
    EXPECT_EQ(sample.values().size(), 2);
    EXPECT_EQ(sample.values().value(AirMetric::pm25), 7.0);
    EXPECT_EQ(sample.values().value(AirMetric::humidity), 38.0);
    EXPECT_FALSE(sample.values().contains(AirMetric::voc));
}

TEST(AirHistoryRecord, KeepsAtLeastAMinuteOfSensorTimeBetweenSamples) {
    AirHistory history;
    const double first = kNow - 200.0;
    history.record(sensorSnapshot(first, kReadings), first);
    // The same sensor time again, and then one 59.9 s later, are both skipped. The gap is measured
    // in sensor time, not in the times record is called.
    history.record(sensorSnapshot(first, kReadings), first + 1.0);
    history.record(sensorSnapshot(first + 59.9, kReadings), first + 60.0);
    EXPECT_EQ(datesOf(history), (std::vector<double>{first}));
    // Exactly 60 s of sensor time after the first sample is enough to add another.
    history.record(sensorSnapshot(first + 60.0, kReadings), first + 61.0);
    EXPECT_EQ(datesOf(history), (std::vector<double>{first, first + 60.0}));
}

TEST(AirHistoryRetain, DropsFutureOldAndEmptySamples) {
    AirHistory history = historyOf({
        {kNow - 30 * kDay - 0.5, {{AirMetric::pm25, 1.0}}}, // just past the horizon
        {kNow - 30 * kDay, {{AirMetric::pm25, 2.0}}},       // exactly at it
        {kNow - 100.0, {}},                                 // no readings
        {kNow - 50.0, {{AirMetric::pm25, 3.0}}},
        {kNow + 1.0, {{AirMetric::pm25, 4.0}}}, // in the future
    });
    // Kept are the sample exactly 30 days old and the one 50 s old. Dropped are the one half a
    // second past the horizon, the empty one and the one in the future.
    history.retain(kNow);
    EXPECT_EQ(datesOf(history), (std::vector<double>{kNow - 30 * kDay, kNow - 50.0}));
}

TEST(AirHistoryRetain, ThinsOlderThanADayToTheNewestSampleOfEachSlot) {
    // Slot 3,333 runs from 999,900 up to 1,000,200 seconds after 1970.
    const double now = 1'000'200.0 + 10 * kDay;
    AirHistory history = historyOf({
        {1'000'200.0, {{AirMetric::pm25, 4.0}}}, // slot 3,334
        {999'960.0, {{AirMetric::pm25, 1.0}}},
        {1'000'150.0, {{AirMetric::pm25, 3.0}}},
        {1'000'050.0, {{AirMetric::pm25, 2.0}}},
        {now - 100.0, {{AirMetric::pm25, 5.0}}}, // last 24 hours, 5 s apart: both kept
        {now - 105.0, {{AirMetric::pm25, 6.0}}},
    });
    // Slot = floor(date / 300). The dates 999,960, 1,000,050 and 1,000,150 all fall in slot 3,333,
    // so only 1,000,150, the newest, stays. Samples within the last day are kept even when they
    // are only 5 s apart.
    history.retain(now);
    EXPECT_EQ(datesOf(history),
              (std::vector<double>{1'000'150.0, 1'000'200.0, now - 105.0, now - 100.0}));
}

TEST(AirHistoryRetain, TheFullResolutionWindowEndsAtExactlyOneDay) {
    // Both samples share a slot; the newer one is just past the window and takes the slot,
    // the one at exactly a day is kept regardless.
    const double slotStart = 1'800'000'000.0;
    const double now = slotStart + 100.0 + kDay;
    AirHistory history = historyOf({
        {slotStart + 50.0, {{AirMetric::pm25, 1.0}}},
        {now - kDay - 0.5, {{AirMetric::pm25, 2.0}}}, // slot start + 99.5
        {now - kDay, {{AirMetric::pm25, 3.0}}},       // slot start + 100
    });
    history.retain(now);
    // The sample half a second past the day wins the shared slot over the one at slotStart + 50,
    // and the sample exactly a day old stays at full resolution.
    EXPECT_EQ(datesOf(history), (std::vector<double>{now - kDay - 0.5, now - kDay}));
}

TEST(AirHistoryRetain, SortsAndKeepsTheLaterOfTwoEqualOldDates) {
    const double old = kNow - 2 * kDay;
    AirHistory history = historyOf({
        {kNow - 10.0, {{AirMetric::pm25, 1.0}}},
        {old, {{AirMetric::pm25, 2.0}}},
        {kNow - 20.0, {{AirMetric::pm25, 3.0}}},
        {old, {{AirMetric::pm25, 4.0}}},
    });
    // Of two equal old dates, the one later in input order stays, as the pm25 value of 4.0 shows.
    history.retain(kNow);
    ASSERT_EQ(datesOf(history), (std::vector<double>{old, kNow - 20.0, kNow - 10.0}));
    EXPECT_EQ(history.samples().front().values().value(AirMetric::pm25), 4.0);
}

TEST(AirHistoryRetain, KeepsTheNewest10080Samples) {
    std::vector<test::SampleShape> shapes;
    for (int i = 0; i < 10'081; ++i) {
        shapes.push_back({kNow - 8.0 * i, {{AirMetric::pm25, 1.0}}});
    }
    AirHistory history = historyOf(shapes);
    // 10,081 samples 8 s apart span about 22 hours, all within the full-resolution day, so only
    // the count cap drops the oldest one.
    history.retain(kNow);
    ASSERT_EQ(history.samples().size(), 10'080u);
    EXPECT_EQ(history.samples().front().date(), kNow - 8.0 * 10'079);
    EXPECT_EQ(history.samples().back().date(), kNow);

    AirHistory empty;
    empty.retain(kNow);
    EXPECT_TRUE(empty.samples().empty());
}

TEST(AirHistoryJson, ValuesArePairsOfMetricKeyAndNumber) {
    // Wraps a values array in one sample whose date is in milliseconds since 1970 and has a
    // fractional part.
    const auto decode = [](const char* values) {
        return AirHistory::fromJson(json::parseObject(
            QByteArray(R"({"samples":[{"date":1800000000250.5,"values":)") + values + "}]}"));
    };
    const AirHistory history = decode(R"(["pm25",7,"humidity",38.5])");
    ASSERT_EQ(history.samples().size(), 1u);
    // 1,800,000,000,250.5 ms divides down to 1,800,000,000.2505 s.
    EXPECT_DOUBLE_EQ(history.samples()[0].date(), 1'800'000'000.2505);
    EXPECT_EQ(history.samples()[0].values().value(AirMetric::humidity), 38.5);

    // An odd-length pair list, an unknown metric, a string or null number, an object or null each
    // throw.
    for (const char* bad : {R"(["pm25"])", R"(["pm1",3])", R"(["pm25","7"])", R"(["pm25",null])",
                            R"({"pm25":7})", R"(null)"}) {
        EXPECT_THROW(decode(bad), JsonDecodeError) << bad;
    }
    // A missing or wrongly typed samples list, date or values field throws as well.
    for (const char* bad :
         {R"({})", R"({"samples":{}})", R"({"samples":[{"values":[]}]})",
          R"({"samples":[{"date":"1","values":[]}]})", R"({"samples":[{"date":1}]})"}) {
        EXPECT_THROW(AirHistory::fromJson(json::parseObject(bad)), JsonDecodeError) << bad;
    }

    // An empty "values" decodes, and the next retain() drops the sample.
    AirHistory empty = decode("[]");
    ASSERT_EQ(empty.samples().size(), 1u);
    empty.retain(1'800'000'001.0);
    EXPECT_TRUE(empty.samples().empty());
}

TEST(AirHistoryJson, RoundTripsEveryMetricAndFractionalDates) {
    std::vector<std::pair<AirMetric, double>> all;
    for (AirMetric metric : kAllAirMetrics) {
        // Each metric gets a distinct value, 0.1 plus its index.
        all.emplace_back(metric, 0.1 + static_cast<int>(metric));
    }
    const AirHistory history = historyOf({{kNow - 60.25, all}, {kNow, {{AirMetric::voc, 0.3}}}});
    const QByteArray text = history.toJson();
    // Dates are written in milliseconds, so 60.25 s before kNow lands on a whole number.
    EXPECT_TRUE(text.contains(R"("date":1799999939750)")) << text.constData();
    EXPECT_EQ(AirHistory::fromJson(json::parseObject(text)), history);
}

} // namespace
} // namespace nimbral
