/*
 * Checks that HistoryChart plots a window of readings on a time axis in milliseconds and a padded
 * value axis titled with the unit, and that it rebuilds the point series only when the points
 * change. The tests also check that the time axis moves only when the window shifts by at least a
 * pixel or changes length, and that its labels follow timeTicks. A rule series can mark a chosen
 * time. Pointer moves on the viewport report the date under the pointer, or none outside the plot.
 * The fixture lays the chart out and waits until its plot area has a size, since pixel sizes are
 * derived from it.
 */
#include "app/windows/history/history_chart.h"
#include "tests/support/test_now.h"
#include "app/windows/history/time_ticks.h"

#include <QCategoryAxis>
#include <QChart>
#include <QLineSeries>
#include <QMouseEvent>
#include <QScatterSeries>
#include <QSignalSpy>
#include <QTest>
#include <QValueAxis>

#include <gtest/gtest.h>

namespace nimbral {
namespace {

using test::kNow;
// One day before kNow, so the fixture's window spans 86 400 s; the seconds-per-pixel figures below
// rely on that span.
constexpr double kStart = kNow - 86'400.0;

class HistoryChartGuiTest : public ::testing::Test {
protected:
    void SetUp() override {
        chart.resize(640, HistoryChart::kHeight);
        chart.setPoints(points, kStart, kNow, QStringLiteral("PM2.5"), QStringLiteral("µg/m³"));
        chart.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&chart));
        // The plot area is laid out only after the window is shown; until then it is empty, and
        // the widths divided by below would be zero.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !chart.chart()->plotArea().isEmpty(); }, 10'000));
    }

    // A pointer event at the view position of chart x coordinate `x`, mid-height.
    void pointer(QEvent::Type type, double x) {
        // The x value is in plot-area (chart item) coordinates. It is mapped to the scene and then
        // to the view, so it lands where the chart draws that x.
        const QRectF plot = chart.chart()->plotArea();
        const QPoint at =
            chart.mapFromScene(chart.chart()->mapToScene(QPointF(x, plot.center().y())));
        // A move carries no button, and a press carries the left one, so a press then a move reads
        // as a drag.
        QMouseEvent event(type, QPointF(at), chart.viewport()->mapToGlobal(QPointF(at)),
                          type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                          type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                          Qt::NoModifier);
        // The event goes to the viewport, which receives the view's mouse input, and not to the
        // view widget itself.
        QCoreApplication::sendEvent(chart.viewport(), &event);
    }

    // One point sits exactly at the window start, the peak of 30 is an hour before the end, and
    // the last point is a minute before it.
    const QList<QPointF> points{{kStart, 12.0}, {kNow - 3600.0, 30.0}, {kNow - 60.0, 18.0}};
    HistoryChart chart;
};

TEST_F(HistoryChartGuiTest, DrawsThePointsOverTheWholeWindowWithTheUnitAsAxisTitle) {
    QScatterSeries* series = chart.pointSeries();
    EXPECT_EQ(series->name(), QStringLiteral("PM2.5"));
    ASSERT_EQ(series->count(), 3);
    // Dates are given in seconds but stored on the x axis in milliseconds, hence the factor 1000
    // throughout.
    EXPECT_EQ(series->at(0), QPointF(kStart * 1000.0, 12.0));
    EXPECT_EQ(chart.timeAxis()->min(), kStart * 1000.0);
    EXPECT_EQ(chart.timeAxis()->max(), kNow * 1000.0);
    EXPECT_EQ(chart.valueAxis()->titleText(), QStringLiteral("µg/m³"));
    // The value axis is padded past the data's range of 12 to 30, so the extreme points do not sit
    // on the plot edge.
    EXPECT_LT(chart.valueAxis()->min(), 12.0);
    EXPECT_GT(chart.valueAxis()->max(), 30.0);
    EXPECT_EQ(chart.ruleSeries()->name(), QStringLiteral("Selected time"));
    EXPECT_EQ(chart.ruleSeries()->count(), 0);

    // The same points again refill nothing; new ones replace the series at once.
    const int refills = chart.refills();
    // Only the window moves here, by 1 s, and the points are identical, so the series is not
    // rebuilt.
    chart.setPoints(points, kStart + 1.0, kNow + 1.0, QStringLiteral("PM2.5"),
                    QStringLiteral("µg/m³"));
    EXPECT_EQ(chart.refills(), refills);
    chart.setPoints({{kNow - 10.0, 40.0}, {kNow, 41.0}}, kStart, kNow, QStringLiteral("Humidity"),
                    QStringLiteral("%"));
    EXPECT_EQ(chart.refills(), refills + 1);
    EXPECT_EQ(series->count(), 2);
    EXPECT_EQ(series->name(), QStringLiteral("Humidity"));

    // A flat series still spans some height.
    chart.setPoints({{kNow - 10.0, 40.0}, {kNow, 40.0}}, kStart, kNow, QStringLiteral("Humidity"),
                    QStringLiteral("%"));
    EXPECT_LT(chart.valueAxis()->min(), 40.0);
    EXPECT_GT(chart.valueAxis()->max(), 40.0);
}

// The window follows the clock on every rebuild; the axes, whose labels are made anew at each
// layout, move only when that shows.
TEST_F(HistoryChartGuiTest, TheAxesMoveOnlyWhenTheWindowMovesByAPixelOrChangesLength) {
    // For example, a plot 576 px wide gives 150 s per pixel, so a shift of 135 s keeps the axis
    // and one of 151.5 s moves it.
    const double pixel = 86'400.0 / chart.chart()->plotArea().width(); // seconds per pixel
    struct Case {
        const char* what;
        double start;
        double end;
        bool moves;
    };
    const Case cases[] = {
        {"a second later", kStart + 1.0, kNow + 1.0, false},
        {"under a pixel later", kStart + pixel * 0.9, kNow + pixel * 0.9, false},
        {"just over a pixel later", kStart + pixel * 1.01, kNow + pixel * 1.01, true},
        {"just over a pixel earlier, as after a clock change", kStart - pixel * 1.01,
         kNow - pixel * 1.01, true},
        {"an hour instead of a day", kNow - 3600.0, kNow, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts again from the fixture's window, so every shift is measured against
        // kStart..kNow and not against the previous case. The spies are created after this reset,
        // so they count only the call under test.
        chart.setPoints(points, kStart, kNow, QStringLiteral("PM2.5"), QStringLiteral("µg/m³"));
        QSignalSpy time(chart.timeAxis(), &QValueAxis::rangeChanged);
        QSignalSpy value(chart.valueAxis(), &QValueAxis::rangeChanged);
        chart.setPoints(points, c.start, c.end, QStringLiteral("PM2.5"), QStringLiteral("µg/m³"));
        EXPECT_EQ(time.count(), c.moves ? 1 : 0);
        EXPECT_EQ(value.count(), 0);
        // An axis that did not move keeps the baseline range, not the requested one.
        const double shownStart = c.moves ? c.start : kStart;
        EXPECT_EQ(chart.timeAxis()->min(), shownStart * 1000.0);
        EXPECT_EQ(chart.timeAxis()->max(), (c.moves ? c.end : kNow) * 1000.0);
    }

    // A new reading outside the value range moves that axis at once.
    QSignalSpy value(chart.valueAxis(), &QValueAxis::rangeChanged);
    QList<QPointF> more = points;
    more.append({kNow, 90.0});
    chart.setPoints(more, kStart, kNow, QStringLiteral("PM2.5"), QStringLiteral("µg/m³"));
    // At least one change is required, since the range may be set more than once while the axis
    // grows.
    EXPECT_GE(value.count(), 1);
    EXPECT_GT(chart.valueAxis()->max(), 90.0);
}

TEST_F(HistoryChartGuiTest, TheTimeAxisLabelsTheRoundTimesOfTheWindow) {
    // The windows are an hour, a day, a week and thirty days.
    for (const double hours : {1.0, 24.0, 168.0, 720.0}) {
        SCOPED_TRACE(hours);
        const double start = kNow - hours * 3600.0;
        chart.setPoints(points, start, kNow, QStringLiteral("PM2.5"), QStringLiteral("µg/m³"));
        const std::vector<TimeTick> ticks = timeTicks(start, kNow);
        ASSERT_FALSE(ticks.empty());
        const QStringList labels = chart.timeAxis()->categoriesLabels();
        ASSERT_EQ(labels.size(), static_cast<qsizetype>(ticks.size()));
        for (std::size_t i = 0; i < ticks.size(); ++i) {
            EXPECT_EQ(labels[static_cast<qsizetype>(i)], ticks[i].label);
            // Each category's end value is the tick's time in milliseconds; with labels placed on
            // the value, the label sits at that time.
            EXPECT_EQ(chart.timeAxis()->endValue(ticks[i].label), ticks[i].at * 1000.0);
        }
        EXPECT_EQ(chart.timeAxis()->labelsPosition(), QCategoryAxis::AxisLabelsPositionOnValue);
        EXPECT_EQ(chart.timeAxis()->min(), start * 1000.0);
    }
}

TEST_F(HistoryChartGuiTest, TheRuleStandsAtTheInspectedDateAcrossTheValueRange) {
    // The rule is two points at the same x, from the value axis minimum to its maximum, so it
    // crosses the whole plot height.
    chart.setRule(kNow - 3600.0);
    QLineSeries* rule = chart.ruleSeries();
    ASSERT_EQ(rule->count(), 2);
    EXPECT_EQ(rule->at(0).x(), (kNow - 3600.0) * 1000.0);
    EXPECT_EQ(rule->at(1).x(), (kNow - 3600.0) * 1000.0);
    EXPECT_EQ(rule->at(0).y(), chart.valueAxis()->min());
    EXPECT_EQ(rule->at(1).y(), chart.valueAxis()->max());
    chart.setRule(std::nullopt);
    EXPECT_EQ(rule->count(), 0);
}

TEST_F(HistoryChartGuiTest, PointerReportsTheDateUnderItOrNothingOutsideThePlot) {
    QSignalSpy moved(&chart, &HistoryChart::pointerMoved);
    QSignalSpy left(&chart, &HistoryChart::pointerLeft);
    const QRectF plot = chart.chart()->plotArea();
    // Both checks allow two pixels of error, converted to seconds, for rounding in the coordinate
    // mapping.
    const double msPerPixel = 86'400'000.0 / plot.width();

    pointer(QEvent::MouseMove, plot.center().x());
    ASSERT_EQ(moved.count(), 1);
    auto date = moved.takeFirst().at(0).value<std::optional<double>>();
    ASSERT_TRUE(date);
    // The middle of the plot is half a day, 43 200 s, after the window start.
    EXPECT_NEAR(*date, kStart + 43'200.0, 2 * msPerPixel / 1000.0);

    pointer(QEvent::MouseButtonPress, plot.left() + 1);
    pointer(QEvent::MouseMove, plot.right() - 1); // a drag
    // The press reports a date as well as the move, so the drag gives two reports: one near the
    // left edge and one near the right edge.
    ASSERT_EQ(moved.count(), 2);
    EXPECT_NEAR(*moved.at(0).at(0).value<std::optional<double>>(), kStart, 2 * msPerPixel / 1000.0);
    EXPECT_NEAR(*moved.at(1).at(0).value<std::optional<double>>(), kNow, 2 * msPerPixel / 1000.0);
    moved.clear();

    // Outside the plot the signal is still sent, but it carries an empty date.
    pointer(QEvent::MouseMove, plot.left() - 5); // over the axis labels
    ASSERT_EQ(moved.count(), 1);
    EXPECT_FALSE(moved.takeFirst().at(0).value<std::optional<double>>());

    // The Leave event goes to the chart widget itself, unlike the mouse events, which go to the
    // viewport.
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&chart, &leave);
    EXPECT_EQ(left.count(), 1);
}

} // namespace
} // namespace nimbral
