// Start and stop of the app with a large pairing, none of it reachable. Run it under
// scripts/test-env (private folders, bus and offscreen platform):
//
//   nimbral_scale_bench [purifiers] [characters of each name]
//
// One controller per process, as in the app: run it several times for a spread.
// start: Controller::start() until the pairing is loaded and the first event-loop turn after
// it has run (the window and the bridge then show every purifier), beside a plain window
// listing the same names shown and its event-loop turn;
// stop: Controller::stop(), the work of a quit signal, beside that window's deletion.
// Each figure is aimed at 1000 ms.
#include "app/controller/controller.h"
#include "tests/app/controller/controller_options.h"
#include "tests/app/controller/fake_pairing_store.h"
#include "tests/bench/figure.h"
#include "tests/support/fake_device_services.h"
#include "tests/support/fake_notification_server.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QListWidget>
#include <QMainWindow>
#include <QTemporaryDir>

#include <cstdio>

using namespace nimbral;

namespace {

double milliseconds(const QElapsedTimer& clock) {
    return static_cast<double>(clock.nsecsElapsed()) / 1e6;
}

struct Run {
    double start = 0;
    double stop = 0;
};

// "Room <n>", or "Room <n> " over and over to the given length.
QString roomName(int number, int length) {
    const QString room = QStringLiteral("Room %1").arg(number);
    if (length <= 0) {
        return room;
    }
    return (room + u' ').repeated(length / (room.size() + 1) + 1).left(length);
}

// The floor: the same names in a plain list in a plain window, shown, and the window deleted.
Run plainList(int purifiers, int nameLength) {
    Run run;
    QElapsedTimer clock;
    clock.start();
    auto window = std::make_unique<QMainWindow>();
    auto* list = new QListWidget(window.get());
    for (int i = 0; i < purifiers; ++i) {
        list->addItem(roomName(i, nameLength));
    }
    window->setCentralWidget(list);
    window->show();
    QCoreApplication::processEvents();
    run.start = milliseconds(clock);
    clock.restart();
    window.reset();
    run.stop = milliseconds(clock);
    return run;
}

Run once(int purifiers, int nameLength) {
    QTemporaryDir scratch;
    test::FakeDeviceServices services;
    test::FakeNotificationServer::Calls notificationCalls;
    auto pairing = std::make_shared<test::FakePairingStore::State>();
    QList<PairedDevice> devices;
    for (int i = 0; i < purifiers; ++i) {
        const QString serial = QStringLiteral("AB-%1").arg(i, 5, 10, QLatin1Char('0'));
        devices.append(PairedDevice(serial, roomName(i, nameLength), QStringLiteral("438"),
                                    QStringLiteral("pw")));
    }
    pairing->next = PairingLoad{devices, std::nullopt};

    Controller::Options options = test::controllerOptions(
        scratch.filePath(QStringLiteral("settings.conf")), scratch.filePath(QStringLiteral("data")),
        [&services] { return services.take(); }, notificationCalls, pairing);
    options.socketPath = scratch.filePath(QStringLiteral("nimbral.sock"));
    Controller app(options);

    Run run;
    QElapsedTimer clock;
    clock.start();
    if (!app.start()) {
        std::fprintf(stderr, "the controller refused to start\n");
        std::exit(1);
    }
    while (app.pairingLoading()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    // The turn after the pairing arrived: whatever it left for the event loop.
    QCoreApplication::processEvents();
    run.start = milliseconds(clock);
    if (app.devices().sessions().size() != static_cast<std::size_t>(purifiers)) {
        std::fprintf(stderr, "expected %d sessions, have %zu\n", purifiers,
                     app.devices().sessions().size());
        std::exit(1);
    }

    clock.restart();
    app.stop();
    run.stop = milliseconds(clock);
    return run;
}

} // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    const int purifiers = QApplication::arguments().value(1, QStringLiteral("1000")).toInt();
    const int nameLength = QApplication::arguments().value(2).toInt();
    const Run floor = plainList(purifiers, nameLength);
    const Run run = once(purifiers, nameLength);
    const QString what = nameLength > 0
                             ? QStringLiteral("%1 purifiers with names of %2 characters, "
                                              "none reachable")
                                   .arg(purifiers)
                                   .arg(nameLength)
                             : QStringLiteral("%1 purifiers, none reachable").arg(purifiers);
    const QString goal = QStringLiteral("at most 1000 ms");
    bench::figure(what + QStringLiteral(": start to pairing shown"), run.start, floor.start, "ms",
                  QStringLiteral("a plain window listing the same names, shown"), goal);
    bench::figure(what + QStringLiteral(": stop"), run.stop, floor.stop, "ms",
                  QStringLiteral("that window deleted"), goal);
    return 0;
}
