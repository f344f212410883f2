/*
 * Fills a DashboardModel by hand for one selected, connected purifier and gives it to a MainWindow
 * at its minimum size, with a fake clock fixed at kNow so the snapshot, the samples and the preset
 * share one time. Tests construct it, check show(), then reach widgets through find() by object
 * name and call settle() again after acting.
 */
#pragma once

#include "app/coordinator/model/dashboard_model.h"
#include "app/windows/dashboard/dashboard.h"
#include "app/windows/dashboard/main_window.h"
#include "core/presets/control_preset.h"
#include "core/schedules/weekly_schedule.h"
#include "tests/app/history/card_fixtures.h"
#include "tests/core/air_history_fixtures.h"
#include "tests/support/fake_clock.h"

#include <QApplication>
#include <QTest>

#include <vector>

namespace nimbral::test {

// The main window as a new user sees it with one purifier live: a fresh, connected snapshot
// that reports every control, a day of saved readings, one preset and one schedule.
class LiveWindow {
public:
    // One fixed time in seconds, used by the installed clock, the snapshot and every sample, so
    // the ages worked out from them do not depend on the real time.
    static constexpr double kNow = 1'800'000'000.0;

    explicit LiveWindow(const QString& name = QStringLiteral("Bedroom")) : window(model) {
        model.loading = false;
        model.devices = QList<DeviceEntry>{{kSerial, name}};
        model.selected = kSerial;
        model.connection = QStringLiteral("Connected on this network");
        DeviceSnapshot live = purifierSnapshot(kNow, state(), sensors());
        live.name = name;
        model.snapshot = live;
        std::vector<SampleShape> shapes;
        // Runs from 1440 down to 30 in steps of 30: 48 samples, the oldest a day before kNow and
        // the newest 30 minutes before it; pm25 is 8 plus minutes modulo 7, so 1440 gives 13.0 and
        // 30 gives 10.0.
        for (int minutes = 24 * 60; minutes > 0; minutes -= 30) {
            shapes.push_back({kNow - minutes * 60.0,
                              {{AirMetric::pm25, 8.0 + minutes % 7}, {AirMetric::humidity, 41.0}}});
        }
        model.samples = historyOf(shapes).samples();
        model.presets = QList<ControlPreset>{preset(QStringLiteral("Sleep"))};
        ControlRequest night;
        night.action = QStringLiteral("set_night_mode");
        night.enabled = true;
        model.schedules = QList<WeeklySchedule>{WeeklySchedule(
            kSerial, QStringLiteral("Evening quiet"), {1, 2, 3, 4, 5, 6, 7}, 21, 30, night)};
        window.resize(MainWindow::kMinimumSize);
    }

    // A preset of the purifier, captured as it would be while powered on.
    ControlPreset preset(const QString& title) const {
        // Dereferences the model's snapshot, so it needs the constructor to have set one first;
        // only fpwr changes, and value() takes capture's result unchecked, relying on capture
        // accepting this snapshot.
        DeviceSnapshot on = *model.snapshot();
        on.state.insert(QStringLiteral("fpwr"), QStringLiteral("ON"));
        return ControlPreset::capture(title, on).value();
    }

    static QMap<QString, QString> state() {
        return {{QStringLiteral("fpwr"), QStringLiteral("OFF")},
                {QStringLiteral("auto"), QStringLiteral("OFF")},
                {QStringLiteral("fnsp"), QStringLiteral("0004")},
                {QStringLiteral("nmod"), QStringLiteral("OFF")},
                {QStringLiteral("oson"), QStringLiteral("OIOF")},
                {QStringLiteral("osal"), QStringLiteral("0045")},
                {QStringLiteral("osau"), QStringLiteral("0315")},
                {QStringLiteral("fdir"), QStringLiteral("ON")},
                {QStringLiteral("rhtm"), QStringLiteral("ON")},
                {QStringLiteral("sltm"), QStringLiteral("OFF")},
                {QStringLiteral("hflr"), QStringLiteral("0087")},
                {QStringLiteral("cflr"), QStringLiteral("0064")}};
    }
    static QMap<QString, QString> sensors() {
        return {{QStringLiteral("p25r"), QStringLiteral("0012")},
                {QStringLiteral("p10r"), QStringLiteral("0015")},
                {QStringLiteral("hact"), QStringLiteral("0045")},
                {QStringLiteral("tact"), QStringLiteral("2950")}};
    }

    // Shows the window, active, and lets every queued redraw and layout run.
    bool show() {
        window.show();
        window.activateWindow();
        if (!QTest::qWaitForWindowExposed(&window) || !QTest::qWaitForWindowActive(&window)) {
            return false;
        }
        settle();
        return true;
    }
    void settle() {
        // Three passes let events posted while earlier ones were handled run too; refreshNow then
        // asks the dashboard to refresh at once, and a last pass handles what that queued.
        for (int i = 0; i < 3; ++i) {
            QApplication::processEvents();
        }
        dashboard().refreshNow();
        QApplication::processEvents();
    }
    Dashboard& dashboard() { return window.dashboard(); }
    template <typename T = QWidget> T* find(const QString& name) {
        return window.findChild<T*>(name);
    }

    // Members are built in this order: the clock is installed before the model and window exist,
    // and model is built before window(model) uses it, so reordering would hand the window an
    // unbuilt model.
    InstalledFakeClock fake{kNow};
    DashboardModel model;
    MainWindow window;
};

} // namespace nimbral::test
