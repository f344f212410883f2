// Measurements of the app's spine, each beside a floor taken in the same run. Run it under
// scripts/test-env (private folders, bus and offscreen platform):
//
//   nimbral_spine_bench startup <nimbral> [runs]   exec to the first answered list_devices,
//                                                  beside exec to a plain QMainWindow shown
//   nimbral_spine_bench history <nimbral> [runs]   exec to the first answered list_devices
//                                                  with a 16 MiB history file, beside none
//   nimbral_spine_bench update [runs]              update() for one change notice with five
//                                                  full histories, beside retain() on them
//   nimbral_spine_bench memory <nimbral>           RSS after 10 s idle with the window shown,
//                                                  beside the plain window's
//   nimbral_spine_bench idle [seconds]             CPU of an idle app whose window is closed,
//                                                  beside the plain window's over the same span
//
// The plain window is a program of its own (nimbral_floor_window) that links QtWidgets alone,
// so that its figures hold nothing of the app's libraries.
#include "app/controller/controller.h"
#include "tests/app/controller/controller_options.h"
#include "core/history/air_history_store.h"
#include "core/model/control_request.h"
#include "core/util/clock.h"
#include "ipc/local_bridge_client.h"
#include "tests/support/fake_device_services.h"
#include "tests/support/fake_notification_server.h"
#include "tests/support/process_usage.h"
#include "tests/app/controller/fake_pairing_store.h"
#include "tests/bench/figure.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QDir>
#include <QFile>
#include <QMainWindow>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include <csignal>
#include <unistd.h>

using namespace nimbral;

namespace {

using bench::median;

const QString kFloorWindow = QStringLiteral(NIMBRAL_FLOOR_WINDOW);

// Milliseconds from starting `program` until `ready` holds; the program is then ended.
double
timeUntil(const QString& program, const QStringList& arguments,
          const std::function<bool(QProcess&)>& ready,
          const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment()) {
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer clock;
    clock.start();
    process.start(program, arguments);
    process.waitForStarted(-1);
    while (!ready(process)) {
        QThread::usleep(500);
    }
    double elapsed = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    process.terminate();
    process.waitForFinished(30000);
    return elapsed;
}

bool bridgeAnswers() {
    ControlRequest request;
    request.action = QStringLiteral("list_devices");
    try {
        return LocalBridgeClient::call(request, std::nullopt).devices.has_value();
    } catch (const std::exception&) {
        return false;
    }
}

bool printedShown(QProcess& process) {
    process.waitForReadyRead(1);
    return process.readAllStandardOutput().contains("shown");
}

int startup(const QString& nimbral, int runs) {
    const bench::Sides sides = bench::alternate(
        runs, [&] { return timeUntil(nimbral, {}, [](QProcess&) { return bridgeAnswers(); }); },
        [] { return timeUntil(kFloorWindow, {}, printedShown); });
    bench::figure(QStringLiteral("app exec to first list_devices answer (median of %1)").arg(runs),
                  median(sides.figure), median(sides.floor), "ms",
                  QStringLiteral("exec of a plain QApplication to its QMainWindow shown"),
                  QStringLiteral("at most 2.5"));
    return 0;
}

// A history file just under the 16 MiB limit: samples of the last days, eight seconds apart,
// spread over as many purifiers as it takes.
QByteArray fullHistoryFile() {
    const double now = wallNow();
    QByteArray file = "{";
    for (int d = 0; file.size() < AirHistoryStore::kMaximumBytes - 2'000'000; ++d) {
        file += (d > 0 ? ",\"" : "\"") + QByteArray("AB-") + QByteArray::number(d) +
                "\":{\"samples\":[";
        for (int i = 10'080; i >= 1; --i) {
            file += "{\"date\":" + QByteArray::number((now - i * 8.0) * 1000, 'f', 0) +
                    ",\"values\":[\"pm25\"," + QByteArray::number(i % 40) +
                    ",\"humidity\",40,\"temperature\",21.5]}" + (i > 1 ? "," : "");
        }
        file += "]}";
    }
    file += "}";
    return file;
}

int history(const QString& nimbral, int runs) {
    QTemporaryDir full;
    QTemporaryDir empty;
    QDir().mkpath(full.filePath(QStringLiteral("Nimbral")));
    QFile file(full.filePath(QStringLiteral("Nimbral/air-history.json")));
    const QByteArray bytes = fullHistoryFile();
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "cannot write the history file\n");
        return 1;
    }
    file.close();
    auto withData = [](const QString& directory) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_DATA_HOME"), directory);
        return environment;
    };
    auto answered = [](QProcess&) {
        return bridgeAnswers();
    };
    const bench::Sides sides = bench::alternate(
        runs, [&] { return timeUntil(nimbral, {}, answered, withData(full.path())); },
        [&] { return timeUntil(nimbral, {}, answered, withData(empty.path())); });
    bench::figure(QStringLiteral("app exec to first list_devices answer with a %1 MiB history "
                                 "(median of %2)")
                      .arg(static_cast<double>(bytes.size()) / (1 << 20), 0, 'f', 1)
                      .arg(runs),
                  median(sides.figure), median(sides.floor), "ms",
                  QStringLiteral("the same start with no history file"),
                  QStringLiteral("at most 2"));
    return 0;
}

// Both programs run side by side, so that the machine's state weighs on both alike.
int memory(const QString& nimbral) {
    auto launch = [](QProcess& process, const QString& program) {
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(program, QStringList());
        process.waitForStarted(-1);
    };
    QProcess app;
    QProcess floor;
    launch(app, nimbral);
    launch(floor, kFloorWindow);
    bool appReady = false;
    bool floorReady = false;
    while (!appReady || !floorReady) {
        appReady = appReady || bridgeAnswers();
        floorReady = floorReady || printedShown(floor);
        QThread::msleep(5);
    }
    QThread::sleep(10);
    const double appKiB = test::residentKiB(app.processId());
    const double floorKiB = test::residentKiB(floor.processId());
    for (QProcess* process : {&app, &floor}) {
        process->terminate();
        process->waitForFinished(30000);
    }
    bench::figure(QStringLiteral("resident memory after 10 s idle, window shown"), appKiB, floorKiB,
                  "KiB",
                  QStringLiteral("a plain QApplication with its QMainWindow shown, as long"));
    return 0;
}

// Five paired purifiers, each with a full history of 10,080 samples eight seconds apart.
struct FullController {
    QTemporaryDir scratch;
    test::FakeDeviceServices services;
    test::FakeNotificationServer::Calls notificationCalls;
    std::shared_ptr<test::FakePairingStore::State> pairing =
        std::make_shared<test::FakePairingStore::State>();
    std::unique_ptr<Controller> controller;
    QMap<QString, AirHistory> histories;

    FullController() {
        Controller::Options options = test::controllerOptions(
            scratch.filePath(QStringLiteral("settings.conf")),
            scratch.filePath(QStringLiteral("data")), [this] { return services.take(); },
            notificationCalls, pairing);
        options.socketPath = scratch.filePath(QStringLiteral("nimbral.sock"));
        QList<PairedDevice> devices;
        QByteArray file = "{";
        const double now = wallNow();
        for (int d = 0; d < 5; ++d) {
            QString serial = QStringLiteral("AB-%1").arg(d);
            devices.append(
                PairedDevice(serial, serial, QStringLiteral("438"), QStringLiteral("pw")));
            file += "\"" + serial.toUtf8() + "\":{\"samples\":[";
            for (int i = 10'080; i >= 1; --i) {
                file += "{\"date\":" + QByteArray::number((now - i * 8.0) * 1000, 'f', 0) +
                        ",\"values\":[\"pm25\"," + QByteArray::number(i % 40) +
                        ",\"humidity\",40]}" + (i > 1 ? "," : "");
            }
            file += "]}";
            file += d < 4 ? "," : "";
        }
        file += "}";
        histories = AirHistoryStore::decode(file);
        AirHistoryStore(options.dataDirectory).save(histories);
        pairing->next = PairingLoad{devices, std::nullopt};
        controller = std::make_unique<Controller>(options);
        controller->configureDashboard();
        controller->pairingLoaded(pairing->next);
        controller->history().join();
        for (const PairedDevice& device : devices) {
            services.goLive(device.serial);
        }
    }
};

int update(int runs) {
    FullController full;
    Controller& app = *full.controller;
    app.update();
    const bench::Sides sides = bench::alternate(
        runs,
        [&] {
            // A notice of the device manager: every session recorded, every history thinned,
            // and the dashboard drawn.
            emit app.devices().devicesChanged();
            app.update();
        },
        [&] {
            QMap<QString, AirHistory> copy = full.histories;
            const double now = wallNow();
            QElapsedTimer clock;
            clock.start();
            for (AirHistory& history : copy) {
                history.retain(now);
            }
            return static_cast<double>(clock.nsecsElapsed()) / 1e6;
        });
    std::size_t samples = 0;
    for (const AirHistory& history : app.history().histories()) {
        samples += history.samples().size();
    }
    bench::figure(
        QStringLiteral("notice and update() with %1 samples in 5 histories (median of %2)")
            .arg(samples)
            .arg(runs),
        median(sides.figure), median(sides.floor), "ms",
        QStringLiteral("retain() of the same 5 histories alone"));
    return 0;
}

// The plain window idles in its own process over the same span, at the same time.
int idle(int seconds) {
    Controller app;
    if (!app.start()) {
        return 1;
    }
    app.mainWindow()->close();
    QProcess floor;
    floor.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    floor.start(kFloorWindow, {QStringLiteral("idle"), QString::number(seconds)});
    double used = 0.0;
    QTimer::singleShot(1000, [seconds, &used] {
        const double before = test::ownCpuSeconds();
        QTimer::singleShot(seconds * 1000, [before, &used] {
            used = test::ownCpuSeconds() - before;
            QCoreApplication::exit(0);
        });
    });
    const int result = QApplication::exec();
    app.stop();
    if (!floor.waitForFinished(60'000) || floor.exitCode() != 0) {
        std::fprintf(stderr, "the plain window's idle run failed\n");
        return 1;
    }
    const double floorUsed = floor.readAllStandardOutput().trimmed().toDouble();
    bench::figure(QStringLiteral("CPU over %1 s idle, window closed").arg(seconds), used, floorUsed,
                  "s", QStringLiteral("a plain QApplication whose QMainWindow was closed"));
    return result;
}

} // namespace

int main(int argc, char** argv) {
    QString mode = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    QStringList args = QApplication::arguments();
    if (mode == QLatin1String("startup") && args.size() > 2) {
        return startup(args[2], args.value(3, QStringLiteral("10")).toInt());
    }
    if (mode == QLatin1String("history") && args.size() > 2) {
        return history(args[2], args.value(3, QStringLiteral("10")).toInt());
    }
    if (mode == QLatin1String("memory") && args.size() > 2) {
        return memory(args[2]);
    }
    if (mode == QLatin1String("update")) {
        return update(args.value(2, QStringLiteral("200")).toInt());
    }
    if (mode == QLatin1String("idle")) {
        return idle(args.value(2, QStringLiteral("60")).toInt());
    }
    std::fprintf(stderr,
                 "usage: nimbral_spine_bench startup|history|memory <nimbral> | update | idle\n");
    return 2;
}
