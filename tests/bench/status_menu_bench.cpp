// The tray menu's rebuild with eight purifiers, next to clearing and filling a QMenu with as
// many plain actions. Run by hand:
//   QT_QPA_PLATFORM=offscreen build/tests/bench/nimbral_tray_bench
#include "app/windows/tray/status_menu.h"

#include <QApplication>
#include <QMenu>

#include <benchmark/benchmark.h>

namespace {

using nimbral::DeviceSnapshot;

// Eight connected purifiers, built from S8 down to S1, all with the same state and sensor values
// and the same report stamps, so each menu entry has the same amount of content.
QList<DeviceSnapshot> purifiers() {
    QList<DeviceSnapshot> list;
    for (int i = 8; i >= 1; --i) {
        DeviceSnapshot snapshot(QStringLiteral("S%1").arg(i), QStringLiteral("Room %1").arg(i));
        snapshot.connected = true;
        snapshot.state = {{QStringLiteral("fpwr"), QStringLiteral("ON")},
                          {QStringLiteral("auto"), QStringLiteral("OFF")},
                          {QStringLiteral("fnsp"), QStringLiteral("0004")}};
        snapshot.sensors = {{QStringLiteral("p25r"), QStringLiteral("12")},
                            {QStringLiteral("p10r"), QStringLiteral("18")},
                            {QStringLiteral("hact"), QStringLiteral("45")}};
        snapshot.stateAt = 4e9;
        snapshot.sensorsAt = 4e9;
        list << snapshot;
    }
    return list;
}

// Counts actions across the whole tree: a submenu's action counts itself and then everything under
// it. For example, two actions, one of which opens a submenu of three, count 5.
int countActions(const QMenu* menu) {
    int count = 0;
    for (const QAction* action : menu->actions()) {
        ++count;
        if (action->menu()) {
            count += countActions(action->menu());
        }
    }
    return count;
}

// The menu reads its snapshots and its selection through callbacks. The selection is S3, so the
// rebuild includes a selected purifier. The counter reports the action tree left by the last
// rebuild.
void statusMenuRebuild(benchmark::State& state) {
    nimbral::StatusMenu menu;
    const QList<DeviceSnapshot> snapshots = purifiers();
    menu.snapshots = [&] {
        return snapshots;
    };
    menu.selected = [] {
        return std::optional<QString>(QStringLiteral("S3"));
    };
    for (auto _ : state) {
        menu.rebuild();
    }
    state.counters["actions"] = countActions(menu.menu());
}
BENCHMARK(statusMenuRebuild)->Unit(benchmark::kMicrosecond);

// A StatusMenu is rebuilt once, outside the timing, only to learn its action count. The timed loop
// then clears a plain QMenu and refills it with that many flat actions, so both benchmarks handle
// the same number of actions.
void plainMenuOfAsManyActions(benchmark::State& state) {
    nimbral::StatusMenu reference;
    const QList<DeviceSnapshot> snapshots = purifiers();
    reference.snapshots = [&] {
        return snapshots;
    };
    reference.rebuild();
    const int actions = countActions(reference.menu());
    QMenu menu;
    for (auto _ : state) {
        menu.clear();
        for (int i = 0; i < actions; ++i) {
            menu.addAction(QStringLiteral("Item %1").arg(i));
        }
    }
    state.counters["actions"] = actions;
}
BENCHMARK(plainMenuOfAsManyActions)->Unit(benchmark::kMicrosecond);

} // namespace

// Sets the offscreen platform only when none is given, so a run without a display still works
// while a caller's choice is kept. QApplication must exist before any benchmark creates its menus.
int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
