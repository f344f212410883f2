/*
 * Tests the helpers behind the history window. They cover which samples fall in a window of some
 * hours before now, how an inspected time finds the nearest point within 300 s, how tile values
 * are formatted per metric regardless of locale, and the text of the inspection line. The
 * locale-dependent tests need a generated German locale. One test also sets TZ and restores it
 * afterwards.
 */
#include "app/windows/history/history_points.h"
#include "tests/support/test_now.h"
#include "app/windows/readings/reading_format.h"

#include "tests/core/air_history_fixtures.h"
#include "tests/support/german_locale.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace nimbral {
namespace {

using test::historyOf;

using test::kNow;

TEST(HistoryWindow, KeepsSamplesFromTheStartOnThatHoldTheMetric) {
    // The samples test each bound. One lies a millisecond before the window and one exactly at its
    // start. One holds only another metric, and one lies after now.
    const AirHistory history = historyOf({
        {kNow - 3600.001, {{AirMetric::pm25, 1}}},    // 1 ms before the start
        {kNow - 3600.0, {{AirMetric::pm25, 2}}},      // exactly at the start
        {kNow - 1800.0, {{AirMetric::humidity, 40}}}, // another metric only
        {kNow - 60.0, {{AirMetric::pm25, 3}, {AirMetric::voc, 1}}},
        {kNow + 5.0, {{AirMetric::pm25, 4}}}, // no upper bound
    });
    // One hour before kNow gives the start kNow - 3600. Points are kept from the start inclusive
    // with no upper bound, and samples without pm25 are skipped.
    const HistoryWindow window = historyWindow(history.samples(), AirMetric::pm25, 1, kNow);
    EXPECT_EQ(window.start, kNow - 3600.0);
    EXPECT_EQ(window.end, kNow);
    EXPECT_EQ(window.points,
              (std::vector<ChartPoint>{{kNow - 3600.0, 2}, {kNow - 60.0, 3}, {kNow + 5.0, 4}}));
    EXPECT_EQ(historyWindow(history.samples(), AirMetric::humidity, 720, kNow).points.size(), 1u);
    // The window start comes from the hour count alone: 24 hours before kNow, whatever points
    // there are.
    EXPECT_EQ(historyWindow(history.samples(), AirMetric::voc, 24, kNow).start, kNow - 86'400.0);
}

TEST(HistoryWindow, NearestPointWithin300SecondsAndTheOlderOfATie) {
    // The points are 600 s apart, so a time halfway between two is 300 s from each, right at the
    // radius.
    const std::vector<ChartPoint> points{{1000.0, 1}, {1600.0, 2}, {2200.0, 3}};
    struct Case {
        double inspected;
        std::optional<double> shown; // the date of the inspected point
    };
    const Case cases[] = {
        {1300.0, 1000.0},   // 300 s from both neighbours: the older wins
        {1300.001, 1600.0}, // strictly nearer to the newer one
        {2500.0, 2200.0},   // exactly 300 s after the last point
        {2500.001, {}},     // 300.001 s: nothing near
        {699.999, {}},      // 300.001 s before the first
        {700.0, 1000.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.inspected);
        // nearestCandidate always returns a point for a non-empty list; nearestSample then drops
        // it if it is more than 300 s away.
        const std::optional<ChartPoint> candidate = nearestCandidate(points, c.inspected);
        ASSERT_TRUE(candidate);
        const std::optional<ChartPoint> shown = nearestSample(*candidate, c.inspected);
        EXPECT_EQ(shown.has_value(), c.shown.has_value());
        if (shown && c.shown) {
            EXPECT_EQ(shown->date, *c.shown);
        }
    }
    EXPECT_FALSE(nearestCandidate({}, 1000.0));
}

TEST(ReadingFormat, TilesUseTheMetricsDecimalsWithAPointInEveryLocale) {
    // German writes a comma as the decimal separator, so a point in the tiles shows that
    // formatValue ignores the process locale.
    test::GermanLocale german;
    ASSERT_TRUE(german.active()) << "de_DE.UTF-8 is not generated; run scripts/setup";
    struct Case {
        AirMetric metric;
        double value;
        const char* tile;
    };
    // Particulate matter and humidity are rounded to whole numbers, temperature, VOC and nitrogen
    // dioxide get one decimal, and formaldehyde gets three. Large values keep every digit.
    const Case cases[] = {
        {AirMetric::pm25, 12.4, "12"},
        {AirMetric::pm10, 12.6, "13"},
        {AirMetric::humidity, 45.6, "46"},
        {AirMetric::temperature, 21.0, "21.0"},
        {AirMetric::temperature, 21.44, "21.4"},
        {AirMetric::voc, 0.25, "0.2"},
        {AirMetric::nitrogenDioxide, 1.0, "1.0"},
        {AirMetric::formaldehyde, 0.02, "0.020"},
        {AirMetric::pm25, 1234567.0, "1234567"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(formatValue(c.metric, c.value), QString::fromLatin1(c.tile)) << c.value;
    }
    // The accessible value carries six decimals and the unit.
    EXPECT_EQ(accessibleValue(AirMetric::temperature, 21.44), QStringLiteral("21.440000 °C"));
}

TEST(InspectionLine, UsesTheUsersLocaleForDateAndValue) {
    const QByteArray zone = qgetenv("TZ");
    // The zone is fixed so that the expected local time below does not depend on the machine.
    qputenv("TZ", "Europe/Berlin");
    const ChartPoint point{1'773'471'900.0, 21.44}; // 2026-03-14 07:05 UTC, 08:05 in Berlin
    {
        test::GermanLocale german;
        ASSERT_TRUE(german.active());
        EXPECT_EQ(inspectionLine(AirMetric::temperature, 1.0, point),
                  QStringLiteral("14.03.2026, 08:05 · 21,44 °C"));
        EXPECT_EQ(inspectionLine(AirMetric::formaldehyde, 1.0, ChartPoint{point.date, 0.0216}),
                  QStringLiteral("14.03.2026, 08:05 · 0,022 mg/m³")); // at most three decimals
    }
    // With neither an inspected time nor a point, the line gives the usage hint. With a time but
    // no nearby point, it says nothing was saved near it.
    EXPECT_EQ(inspectionLine(AirMetric::pm25, std::nullopt, std::nullopt),
              QStringLiteral("Point or drag across the chart to inspect readings. Gaps mean no "
                             "readings were saved."));
    EXPECT_EQ(inspectionLine(AirMetric::pm25, 5.0, std::nullopt),
              QStringLiteral("No saved reading near this time."));
    // An unset TZ is unset again rather than set to an empty value.
    if (zone.isNull()) {
        qunsetenv("TZ");
    } else {
        qputenv("TZ", zone);
    }
}

} // namespace
} // namespace nimbral
