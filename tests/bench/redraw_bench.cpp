// What one purifier report costs with the main window and the settings window shown: the
// model write until both windows are repainted, next to a full repaint of the two unchanged
// windows in the same run.
#include "tests/app/controls/redraw_fixture.h"
#include "tests/bench/figure.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <vector>

namespace nimbral {
namespace {

TEST(RedrawBench, OneSnapshotChangeWithBothWindowsShown) {
    test::BothWindowsShown windows;
    for (int i = 0; i < 20; ++i) { // warm-up: fonts, caches, first layouts
        windows.report(i);
        test::settleRedraws();
        windows.repaint();
    }

    constexpr int kRounds = 200;
    int changePaints = 0;
    std::vector<double> change;
    std::vector<double> repaint;
    QElapsedTimer timer;
    for (int i = 0; i < kRounds; ++i) {
        test::PaintCounter counter;
        timer.start();
        windows.report(i);
        test::settleRedraws();
        change.push_back(timer.nsecsElapsed() / 1e6);
        changePaints += counter.paints;

        timer.start();
        windows.repaint();
        repaint.push_back(timer.nsecsElapsed() / 1e6);
    }
    bench::figure(QStringLiteral("snapshot change to both windows repainted (median of %1, "
                                 "%2 paint events each)")
                      .arg(kRounds)
                      .arg(changePaints / double(kRounds), 0, 'f', 1),
                  bench::median(change), bench::median(repaint), "ms",
                  QStringLiteral("repaint() of both unchanged windows"));
}

} // namespace
} // namespace nimbral
