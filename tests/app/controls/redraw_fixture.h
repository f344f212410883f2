#pragma once

// The main window and the settings window shown over one model whose purifier reports;
// shared by the redraw test and its measurement in tests/bench.
#include "app/windows/dashboard/main_window.h"
#include "app/windows/settings/nimbral_settings.h"
#include "tests/app/controls/control_fixtures.h"

#include <QApplication>
#include <QEvent>

namespace nimbral::test {

// Counts the paint events the application delivers while installed.
class PaintCounter final : public QObject {
public:
    PaintCounter() { qApp->installEventFilter(this); }
    ~PaintCounter() override { qApp->removeEventFilter(this); }

    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            ++paints;
        }
        return false;
    }
};

// Lets every queued redraw and paint of this turn happen.
inline void settleRedraws() {
    for (int i = 0; i < 3; ++i) {
        QApplication::sendPostedEvents();
        QApplication::processEvents();
    }
}

class BothWindowsShown {
public:
    BothWindowsShown() {
        report(1);
        main.show();
        settings.show();
        settleRedraws();
    }

    // The i-th report of the purifier: power, speed, oscillation and its angle change.
    void report(int i) {
        fixture.report({{"fpwr", i % 2 ? "ON" : "OFF"},
                        {"auto", "OFF"},
                        {"fnsp", QStringLiteral("%1").arg(i % 10 + 1, 4, 10, QLatin1Char('0'))},
                        {"oson", i % 3 ? "OION" : "OIOF"},
                        {"osal", "0045"},
                        {"osau", i % 2 ? "0315" : "0300"},
                        {"sltm", "OFF"}});
    }
    void repaint() {
        main.repaint();
        settings.repaint();
    }

    ControlsModelFixture fixture;
    MainWindow main{fixture.model};
    NimbralSettings settings{fixture.model};
};

} // namespace nimbral::test
