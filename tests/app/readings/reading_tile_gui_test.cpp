/*
 * Checks, in a shown window, that a PM2.5 reading tile repaints only when its reading or its
 * outline changes, and that its value text and accessible description follow each reading. A paint
 * counter watches the tile through a table of steps. Each step first lets earlier redraws finish,
 * then zeroes the count, sets the reading and then the outline. It then waits up to two seconds
 * for a paint, or, where none is expected, another 50 ms in which the count must stay at zero.
 */
#include "app/windows/readings/readings_grid.h"

#include "app/windows/common/card_texts.h"
#include "app/windows/readings/reading_format.h"
#include "tests/app/controls/redraw_fixture.h"

#include <QTest>

#include <gtest/gtest.h>

namespace nimbral {
namespace {

// The grid sets every tile on each purifier message, most of them to what they already show.
TEST(ReadingTileGuiTest, IsDrawnAgainOnlyForANewReadingOrOutline) {
    ReadingTile tile(AirMetric::pm25);
    EXPECT_EQ(tile.valueText(), card_texts::noReading());
    EXPECT_EQ(tile.accessibleDescription(), card_texts::unavailable());
    tile.resize(tile.sizeHint());
    tile.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tile));
    test::PaintCounter counter; // the tile is the one window shown

    // Each step is judged against the state the step before it left behind, so the order of the
    // table matters: "the same reading" repeats 12.0 only because the step before it set 12.0.
    struct Step {
        const char* what;
        std::optional<double> reading;
        bool outlined;
        bool drawn;
    };
    const Step steps[] = {
        {"a first reading", 12.0, false, true},    {"the same reading", 12.0, false, false},
        {"a new reading", 13.0, false, true},      {"outlined", 13.0, true, true},
        {"outlined again", 13.0, true, false},     {"no reading", std::nullopt, true, true},
        {"still none", std::nullopt, true, false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        // Redraws still pending from the step before are let through first, so that a late paint
        // is not counted against this step.
        test::settleRedraws();
        counter.paints = 0;
        tile.setReading(step.reading);
        tile.setOutlined(step.outlined);
        // For a step that expects no paint this comparison holds at once, which is why the extra
        // wait below checks that the count stays at zero.
        QTRY_COMPARE_WITH_TIMEOUT(counter.paints > 0, step.drawn, 2'000);
        if (!step.drawn) {
            QTest::qWait(50);
            EXPECT_EQ(counter.paints, 0);
        }
        EXPECT_EQ(tile.outlined(), step.outlined);
        EXPECT_EQ(tile.valueText(), step.reading ? formatValue(AirMetric::pm25, *step.reading)
                                                 : card_texts::noReading());
        EXPECT_EQ(tile.accessibleDescription(),
                  step.reading ? accessibleValue(AirMetric::pm25, *step.reading)
                               : card_texts::unavailable());
    }
}

} // namespace
} // namespace nimbral
