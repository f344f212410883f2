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
//   nimbral_spine_bench idle [seconds]             CPU of an idle app whose window is closed
#include "app/controller/controller.h"
#include "tests/app/controller/controller_options.h"
#include "core/history/air_history_store.h"
#include "core/model/control_request.h"
#include "core/util/clock.h"
#include "ipc/local_bridge_client.h"
#include "tests/support/fake_device_services.h"
#include "tests/support/fake_notification_server.h"
#include "tests/app/controller/fake_pairing_store.h"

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
#include <sys/resource.h>
#include <unistd.h>

using namespace nimbral;

namespace {

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

QString selfPath() {
    return QCoreApplication::applicationFilePath();
}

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

long rssKilobytes(qint64 pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) {
            return line.mid(6).trimmed().split(' ').value(0).toLong();
        }
    }
    return -1;
}

int minimalWindow(int argc, char** argv) {
    QApplication app(argc, argv);
    QMainWindow window;
    window.resize(1060, 820);
    window.show();
    QTimer::singleShot(0, [] {
        std::puts("shown");
        std::fflush(stdout);
    });
    return QApplication::exec();
}

int startup(const QString& nimbral, int runs) {
    std::vector<double> app;
    std::vector<double> floor;
    for (int i = 0; i < runs; ++i) {
        app.push_back(timeUntil(nimbral, {}, [](QProcess&) { return bridgeAnswers(); }));
        floor.push_back(timeUntil(selfPath(), {QStringLiteral("minimal-window")}, printedShown));
    }
    std::printf("exec to first list_devices answer: median %.1f ms over %d runs\n", median(app),
                runs);
    std::printf("exec to a plain QMainWindow shown: median %.1f ms over %d runs\n", median(floor),
                runs);
    std::printf("ratio %.2f\n", median(app) / median(floor));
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
    std::vector<double> withFull;
    std::vector<double> withNone;
    auto answered = [](QProcess&) {
        return bridgeAnswers();
    };
    for (int i = 0; i < runs; ++i) {
        withFull.push_back(timeUntil(nimbral, {}, answered, withData(full.path())));
        withNone.push_back(timeUntil(nimbral, {}, answered, withData(empty.path())));
    }
    std::printf("exec to first list_devices answer, %.1f MiB history: median %.1f ms over %d "
                "runs\n",
                static_cast<double>(bytes.size()) / (1 << 20), median(withFull), runs);
    std::printf("exec to first list_devices answer, no history: median %.1f ms\n",
                median(withNone));
    std::printf("ratio %.2f (aim: at most 2)\n", median(withFull) / median(withNone));
    return 0;
}

int memory(const QString& nimbral) {
    auto settle = [](const QString& program, const QStringList& arguments,
                     const std::function<bool(QProcess&)>& ready) {
        QProcess process;
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(program, arguments);
        process.waitForStarted(-1);
        while (!ready(process)) {
            QThread::msleep(5);
        }
        QThread::sleep(10);
        long rss = rssKilobytes(process.processId());
        process.terminate();
        process.waitForFinished(30000);
        return rss;
    };
    long app = settle(nimbral, {}, [](QProcess&) { return bridgeAnswers(); });
    long floor = settle(selfPath(), {QStringLiteral("minimal-window")}, printedShown);
    std::printf("RSS after 10 s idle, window shown: nimbral %ld KiB, plain window %ld KiB, "
                "ratio %.2f\n",
                app, floor, static_cast<double>(app) / static_cast<double>(floor));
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
    std::vector<double> updates;
    std::vector<double> retains;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer clock;
        clock.start();
        // A notice of the device manager: every session recorded, every history thinned,
        // and the dashboard drawn.
        emit app.devices().devicesChanged();
        app.update();
        updates.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);

        QMap<QString, AirHistory> copy = full.histories;
        const double now = wallNow();
        clock.restart();
        for (AirHistory& history : copy) {
            history.retain(now);
        }
        retains.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
    }
    std::size_t samples = 0;
    for (const AirHistory& history : app.history().histories()) {
        samples += history.samples().size();
    }
    std::printf(
        "notice and update() with %zu samples in 5 histories: median %.3f ms over %d runs\n",
        samples, median(updates), runs);
    std::printf("retain() on those 5 histories: median %.3f ms\n", median(retains));
    return 0;
}

int idle(int seconds) {
    Controller app;
    if (!app.start()) {
        return 1;
    }
    app.mainWindow()->close();
    QTimer::singleShot(1000, [seconds] {
        struct rusage before {};
        getrusage(RUSAGE_SELF, &before);
        auto* start = new rusage(before);
        QTimer::singleShot(seconds * 1000, [start, seconds] {
            struct rusage after {};
            getrusage(RUSAGE_SELF, &after);
            auto cpu = [](const rusage& r) {
                return static_cast<double>(r.ru_utime.tv_sec + r.ru_stime.tv_sec) +
                       static_cast<double>(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
            };
            std::printf("CPU over %d s idle, window closed: %.3f s (%.3f %%)\n", seconds,
                        cpu(after) - cpu(*start), 100.0 * (cpu(after) - cpu(*start)) / seconds);
            delete start;
            QCoreApplication::exit(0);
        });
    });
    int result = QApplication::exec();
    app.stop();
    return result;
}

} // namespace

int main(int argc, char** argv) {
    QString mode = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    if (mode == QLatin1String("minimal-window")) {
        return minimalWindow(argc, argv);
    }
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
