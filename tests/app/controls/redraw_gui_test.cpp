#include "tests/app/controls/redraw_fixture.h"

#include <gtest/gtest.h>

namespace nimbral {
namespace {

// A purifier report with the main window and the settings window shown is painted, and only
// sets texts and states: no widget is created or deleted. What it costs is measured in
// tests/bench.
TEST(RedrawGuiTest, AReportIsPaintedWithoutCreatingOrDeletingWidgets) {
    test::BothWindowsShown windows;
    for (int i = 0; i < 5; ++i) { // first layouts
        windows.report(i);
        test::settleRedraws();
    }
    const auto widgets = QApplication::allWidgets().size();
    for (int i = 0; i < 20; ++i) {
        test::PaintCounter counter;
        windows.report(i);
        test::settleRedraws();
        EXPECT_GT(counter.paints, 0) << "report " << i;
    }
    EXPECT_EQ(QApplication::allWidgets().size(), widgets);
}

} // namespace
} // namespace nimbral
