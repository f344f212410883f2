#include "app/windows/dashboard/main_window.h"
#include "app/windows/settings/nimbral_settings.h"
#include "tests/app/controls/control_fixtures.h"

#include <QApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace nimbral {
namespace {

using test::ControlsModelFixture;

// Counts the paint events the application delivers.
class PaintCounter final : public QObject {
public:
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            ++paints;
        }
        return false;
    }
};

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Lets every queued redraw and paint of this turn happen.
void settle() {
    for (int i = 0; i < 3; ++i) {
        QApplication::sendPostedEvents();
        QApplication::processEvents();
    }
}

// What one purifier report costs with the main window and the settings window shown: the
// model write until both windows are repainted, next to a full repaint of the two unchanged
// windows in the same run. A report only sets texts and states: no widget is created or
// deleted. Prints its figures; the timing itself is not asserted.
TEST(RedrawMeasureGuiTest, OneSnapshotChangeWithBothWindowsShown) {
    ControlsModelFixture fixture;
    DashboardModel& model = fixture.model;
    fixture.report({{"fpwr", "ON"},
                    {"auto", "OFF"},
                    {"fnsp", "0004"},
                    {"oson", "OION"},
                    {"osal", "0045"},
                    {"osau", "0315"},
                    {"sltm", "OFF"}});
    MainWindow main(model);
    NimbralSettings settings(model);
    main.show();
    settings.show();
    settle();

    const auto report = [&](int i) {
        fixture.report({{"fpwr", i % 2 ? "ON" : "OFF"},
                        {"auto", "OFF"},
                        {"fnsp", QStringLiteral("%1").arg(i % 10 + 1, 4, 10, QLatin1Char('0'))},
                        {"oson", i % 3 ? "OION" : "OIOF"},
                        {"osal", "0045"},
                        {"osau", i % 2 ? "0315" : "0300"},
                        {"sltm", "OFF"}});
    };
    for (int i = 0; i < 20; ++i) { // warm-up: fonts, caches, first layouts
        report(i);
        settle();
        main.repaint();
        settings.repaint();
    }

    const int widgets = static_cast<int>(QApplication::allWidgets().size());
    PaintCounter counter;
    qApp->installEventFilter(&counter);
    int changePaints = 0;
    std::vector<double> change;
    std::vector<double> repaint;
    QElapsedTimer timer;
    for (int i = 0; i < 200; ++i) {
        timer.start();
        report(i);
        settle();
        change.push_back(timer.nsecsElapsed() / 1e6);
        changePaints += counter.paints;
        counter.paints = 0;

        timer.start();
        main.repaint();
        settings.repaint();
        repaint.push_back(timer.nsecsElapsed() / 1e6);
        counter.paints = 0;
    }
    qApp->removeEventFilter(&counter);
    EXPECT_GE(changePaints, 200) << "every report is painted";
    EXPECT_EQ(QApplication::allWidgets().size(), widgets) << "no widget created or deleted";

    const double changeMs = median(change);
    const double repaintMs = median(repaint);
    std::printf("snapshot change to repainted: %.3f ms (median of %zu, %.1f paint events "
                "each); repaint() of both windows: %.3f ms; ratio %.2f\n",
                changeMs, change.size(), changePaints / 200.0, repaintMs, changeMs / repaintMs);
    RecordProperty("change_ms", QString::number(changeMs).toStdString());
    RecordProperty("repaint_ms", QString::number(repaintMs).toStdString());
}

} // namespace
} // namespace nimbral
