/*
 * GUI tests for the history card below the readings grid, both driven by one `DashboardModel`
 * under a fake clock fixed at `kNow`. Tests set the model's samples and snapshot and read the
 * card's chart, labels and buttons back. A tile click chooses the charted metric through the
 * grid's `metricChosen` signal. The inspected time is kept when the metric changes and resolves to
 * that metric's nearest sample, while a range change or the pointer leaving clears it. Stale
 * sensor data blanks the tiles and shows a note but leaves the chart alone.
 */
#include "app/windows/history/history_card.h"
#include "tests/support/test_now.h"

#include "app/coordinator/model/dashboard_model.h"
#include "app/windows/history/history_chart.h"
#include "app/windows/readings/readings_grid.h"
#include "tests/app/history/card_fixtures.h"
#include "tests/app/dashboard/frame_screenshots.h"
#include "tests/core/air_history_fixtures.h"
#include "tests/support/fake_clock.h"
#include "tests/support/german_locale.h"

#include <QLabel>
#include <QLineSeries>
#include <QPushButton>
#include <QScatterSeries>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace nimbral {
namespace {

using test::historyOf;

using test::kNow;

// The readings grid above the history card, wired as the dashboard wires them.
class HistoryCardGuiTest : public ::testing::Test {
protected:
    // The grid's tile choice is wired into the card here, so clicking a tile changes the card's
    // metric. The page is shown and exposed before tests read visibility or take screenshots.
    void SetUp() override {
        auto* layout = new QVBoxLayout(&page);
        layout->addWidget(grid);
        layout->addWidget(card);
        QObject::connect(grid, &ReadingsGrid::metricChosen, card, &HistoryCard::setMetric);
        page.resize(720, 700);
        page.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    }

    // Labels are looked up by object name inside the card. Buttons are looked up across the page,
    // since they are not all in the card.
    QLabel* label(const char* name) { return card->findChild<QLabel*>(QLatin1String(name)); }
    QPushButton* button(const char* name) {
        return page.findChild<QPushButton*>(QLatin1String(name));
    }
    // The card's stacked body shows the chart only when there is enough to plot; otherwise it
    // shows another page.
    bool charted() {
        auto* body = card->findChild<QStackedWidget*>();
        return body->currentWidget() == card->chart();
    }
    // Tiles are indexed by the metric's enum value, so the grid's tile order must follow
    // `AirMetric`.
    ReadingTile* tile(AirMetric metric) { return grid->tiles()[static_cast<int>(metric)]; }

    // The clock is installed before the widgets exist. The model is declared before the page, so
    // the page and its child grid and card are destroyed while the model still exists.
    test::InstalledFakeClock time{kNow};
    DashboardModel model;
    QWidget page;
    ReadingsGrid* grid = new ReadingsGrid(model, &page);
    HistoryCard* card = new HistoryCard(model, &page);
};

TEST_F(HistoryCardGuiTest, TwoPointsInTheRangeMakeAChartOneDoesNot) {
    EXPECT_FALSE(charted()); // no samples at all
    EXPECT_FALSE(button("exportHistoryButton")->isEnabled());
    EXPECT_TRUE(button("clearHistoryButton")->isEnabled());

    // One point in the last day and older ones before it; a sample without PM2.5 does not
    // count.
    model.samples = historyOf({{kNow - 3 * 86'400.0, {{AirMetric::pm25, 3}}},
                               {kNow - 2 * 86'400.0, {{AirMetric::pm25, 4}}},
                               {kNow - 600.0, {{AirMetric::humidity, 40}}},
                               {kNow - 300.0, {{AirMetric::pm25, 5}}}})
                        .samples();
    // Only one PM2.5 sample falls in the default range, and the humidity-only sample does not
    // count, so there is no chart yet. Export is still enabled because samples exist.
    EXPECT_FALSE(charted());
    EXPECT_TRUE(button("exportHistoryButton")->isEnabled());
    EXPECT_TRUE(card->findChild<QWidget*>("collectingReadings")->isVisible());
    test::saveScreenshot(page, QStringLiteral("history_collecting"));
    EXPECT_FALSE(label("inspectionLine")->isVisible());

    // Seven days hold three.
    QTest::mouseClick(button("range168"), Qt::LeftButton);
    EXPECT_EQ(card->historyHours(), 168);
    ASSERT_TRUE(charted());
    // Over 168 hours the three PM2.5 samples are plotted, and the humidity-only sample is again
    // left out.
    EXPECT_EQ(card->chart()->pointSeries()->count(), 3);
    EXPECT_EQ(card->chart()->height(), HistoryChart::kHeight);
    EXPECT_EQ(label("inspectionLine")->text(),
              QStringLiteral("Point or drag across the chart to inspect readings. Gaps mean no "
                             "readings were saved."));
}

TEST_F(HistoryCardGuiTest, ATileChoosesTheChartedReadingAndKeepsTheInspectedTime) {
    model.samples = historyOf({{kNow - 1200.0, {{AirMetric::pm25, 10}}},
                               {kNow - 1000.0, {{AirMetric::humidity, 44}}},
                               {kNow - 600.0, {{AirMetric::pm25, 12}, {AirMetric::humidity, 45}}},
                               {kNow - 60.0, {{AirMetric::humidity, 47}}}})
                        .samples();
    EXPECT_TRUE(tile(AirMetric::pm25)->outlined());
    EXPECT_EQ(label("historyHeading")->text(), QStringLiteral("PM2.5 history"));

    // The nearest PM2.5 sample is chosen: kNow − 1200 is 250 seconds away, while kNow − 600 is 350
    // seconds away.
    card->setInspectedDate(kNow - 950.0);
    ASSERT_TRUE(card->inspected());
    EXPECT_EQ(card->inspected()->date, kNow - 1200.0);
    ASSERT_EQ(card->chart()->ruleSeries()->count(), 2);
    // Chart x values are in milliseconds, so the sample time is multiplied by 1000.
    EXPECT_EQ(card->chart()->ruleSeries()->at(0).x(), (kNow - 1200.0) * 1000.0);
    test::saveScreenshot(page, QStringLiteral("history_inspected"));

    QTest::mouseClick(tile(AirMetric::humidity), Qt::LeftButton);
    EXPECT_TRUE(tile(AirMetric::humidity)->outlined());
    EXPECT_FALSE(tile(AirMetric::pm25)->outlined());
    EXPECT_EQ(label("historyHeading")->text(), QStringLiteral("Humidity history"));
    EXPECT_EQ(label("historyUnit")->text(), QStringLiteral("%"));
    EXPECT_EQ(card->inspectedDate(), kNow - 950.0);
    ASSERT_TRUE(card->inspected());
    // The kept time now resolves against humidity: kNow − 1000 is only 50 seconds away.
    EXPECT_EQ(card->inspected()->date, kNow - 1000.0);

    // Humidity has nothing within 300 s of this time.
    card->setInspectedDate(kNow - 1400.0);
    // Humidity's nearest sample, kNow − 1000, is 400 seconds off. PM2.5 at kNow − 1200 is closer
    // but is no longer charted.
    EXPECT_FALSE(card->inspected());
    EXPECT_EQ(label("inspectionLine")->text(), QStringLiteral("No saved reading near this time."));
    EXPECT_EQ(card->chart()->ruleSeries()->count(), 0);

    // A new range and the pointer leaving both clear the inspected time.
    QTest::mouseClick(button("range1"), Qt::LeftButton);
    // Changing the range clears the inspected time.
    EXPECT_FALSE(card->inspectedDate());
    card->setInspectedDate(kNow - 100.0);
    emit card->chart()->pointerLeft();
    EXPECT_FALSE(card->inspectedDate());
}

TEST_F(HistoryCardGuiTest, StaleSensorsBlankTheTilesButNotTheChart) {
    const QMap<QString, QString> sensors{{QStringLiteral("tact"), QStringLiteral("2945.9")},
                                         {QStringLiteral("p25r"), QStringLiteral("0012")}};
    model.snapshot = test::purifierSnapshot(kNow, {}, sensors);
    model.samples =
        historyOf({{kNow - 600.0, {{AirMetric::pm25, 10}}}, {kNow - 60.0, {{AirMetric::pm25, 12}}}})
            .samples();
    // The tile values come from the snapshot's sensors, and humidity has no key there, so its tile
    // reads "—".
    EXPECT_EQ(tile(AirMetric::pm25)->valueText(), QStringLiteral("12"));
    EXPECT_EQ(tile(AirMetric::temperature)->valueText(), QStringLiteral("21.4"));
    EXPECT_EQ(tile(AirMetric::humidity)->valueText(), QStringLiteral("—"));
    EXPECT_EQ(tile(AirMetric::humidity)->accessibleDescription(), QStringLiteral("Unavailable"));
    EXPECT_EQ(tile(AirMetric::pm25)->accessibleName(), QStringLiteral("PM2.5, show history"));
    EXPECT_FALSE(label("staleNote")->isVisible());

    // At an age of 91 seconds the sensor data is stale. Every tile blanks, but the chart still
    // plots the saved samples.
    model.snapshot = test::purifierSnapshot(kNow, {}, sensors, 91.0);
    for (ReadingTile* each : grid->tiles()) {
        EXPECT_EQ(each->valueText(), QStringLiteral("—"));
    }
    EXPECT_TRUE(charted());
    EXPECT_TRUE(label("staleNote")->isVisible());
    test::saveScreenshot(page, QStringLiteral("history_stale"));
    model.snapshot = std::nullopt;
    // Losing the snapshot entirely keeps the stale note shown.
    EXPECT_TRUE(label("staleNote")->isVisible());
}

TEST_F(HistoryCardGuiTest, TemperatureShowsAPointOnTheTileAndTheLocalesCommaWhenInspected) {
    test::GermanLocale german;
    ASSERT_TRUE(german.active()) << "de_DE.UTF-8 is not generated; run scripts/setup";
    // 21.44 °C: 2945.9 tenths of a kelvin.
    model.snapshot =
        test::purifierSnapshot(kNow, {}, {{QStringLiteral("tact"), QStringLiteral("2945.9")}});
    model.samples = historyOf({{kNow - 600.0, {{AirMetric::temperature, 21.44}}},
                               {kNow - 60.0, {{AirMetric::temperature, 21.5}}}})
                        .samples();
    EXPECT_EQ(tile(AirMetric::temperature)->valueText(), QStringLiteral("21.4"));
    QTest::mouseClick(tile(AirMetric::temperature), Qt::LeftButton);
    // The nearest sample, kNow − 600, holds 21.44. The inspection line shows both decimals with
    // the locale's comma, while the tile rounds to 21.4 with a point.
    card->setInspectedDate(kNow - 590.0);
    EXPECT_TRUE(label("inspectionLine")->text().endsWith(QStringLiteral(" · 21,44 °C")))
        << label("inspectionLine")->text().toStdString();
}

TEST_F(HistoryCardGuiTest, FooterButtonsCallTheModel) {
    int exports = 0;
    // Export goes through the model's callback, while Clear is only announced through the card's
    // signal.
    model.exportHistory = [&] {
        ++exports;
    };
    model.samples = historyOf({{kNow - 60.0, {{AirMetric::pm25, 1}}}}).samples();
    QSignalSpy clearAsked(card, &HistoryCard::clearHistoryRequested);
    QTest::mouseClick(button("exportHistoryButton"), Qt::LeftButton);
    QTest::mouseClick(button("clearHistoryButton"), Qt::LeftButton);
    EXPECT_EQ(exports, 1);
    EXPECT_EQ(clearAsked.count(), 1);
}

} // namespace
} // namespace nimbral
