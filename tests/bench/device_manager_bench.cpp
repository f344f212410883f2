// Measures the device manager against floors taken in the same run:
// - "get_device_state" over the bridge with 5 live sessions, beside a handler that answers
//   the same reply at once, and one that also refreshes the purifier, the calls in turn;
// - set_power through DeviceManager::handle, beside DeviceSession::submit on a bare session,
//   in turn;
// - main-thread CPU over a span with 5 live purifiers, beside 5 bare ready sessions;
// - reconcile() with 100 paired purifiers, beside a walk over their sessions' states.
//
//   scripts/test-env build/tests/bench/nimbral_devices_bench
//
// NIMBRAL_BENCH_SECONDS (default 60) sets the CPU span, NIMBRAL_BENCH_CALLS (default 500)
// the number of bridge calls. Needs mosquitto; prints one line per figure.
#include "app/coordinator/devices/device_manager.h"
#include "app/coordinator/settings/user_defaults.h"
#include "core/link/dyson_connection.h"
#include "ipc/local_bridge_client.h"
#include "ipc/local_bridge_server.h"
#include "tests/bench/figure.h"
#include "tests/support/fake_device_services.h"
#include "tests/support/loopback_address.h"
#include "tests/support/mosquitto_broker.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/simulated_purifier.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <ctime>
#include <functional>
#include <thread>
#include <vector>

using namespace nimbral;

namespace {

const QString kProduct = QStringLiteral("438K");
const QMap<QString, QString> kState = {{QStringLiteral("fpwr"), QStringLiteral("OFF")},
                                       {QStringLiteral("auto"), QStringLiteral("OFF")},
                                       {QStringLiteral("fnsp"), QStringLiteral("0004")}};
const QMap<QString, QString> kSensors = {{QStringLiteral("p25r"), QStringLiteral("0012")}};

QString serial(int i) {
    return QStringLiteral("NK6-EU-BENCH%1").arg(i, 3, 10, QLatin1Char('0'));
}
QString credential(int i) {
    return QStringLiteral("YmVuY2gtY3JlZGVudGlhbA%1").arg(i);
}
PairedDevice paired(int i) {
    return PairedDevice(serial(i), QStringLiteral("Bench %1").arg(i), kProduct, credential(i));
}

double threadCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Runs the event loop (blocking in it, as the app does) until `done` or `seconds` pass.
bool spin(const std::function<bool()>& done, double seconds) {
    if (done()) {
        return true;
    }
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done()) {
            loop.quit();
        }
    });
    check.start(5);
    QTimer::singleShot(static_cast<int>(seconds * 1000), &loop, &QEventLoop::quit);
    loop.exec();
    return done();
}

// Runs the event loop for `seconds`, doing nothing else.
void idle(double seconds) {
    QEventLoop loop;
    QTimer::singleShot(static_cast<int>(seconds * 1000), &loop, &QEventLoop::quit);
    loop.exec();
}

struct Stats {
    double median = 0;
    double mean = 0;
};
Stats stats(std::vector<double> values) {
    Stats s;
    if (values.empty()) {
        return s;
    }
    std::sort(values.begin(), values.end());
    s.median = values[values.size() / 2];
    for (double v : values) {
        s.mean += v;
    }
    s.mean /= static_cast<double>(values.size());
    return s;
}

// `calls` rounds of sequential bridge calls from a client thread, one to each socket in turn;
// microseconds of each call, per socket.
std::vector<std::vector<double>> bridgeCalls(const QStringList& sockets,
                                             const ControlRequest& request, int calls) {
    std::vector<std::vector<double>> times(static_cast<std::size_t>(sockets.size()));
    std::atomic<bool> done = false;
    std::thread client([&] {
        for (int i = 0; i < calls; ++i) {
            for (qsizetype s = 0; s < sockets.size(); ++s) {
                QElapsedTimer timer;
                timer.start();
                try {
                    LocalBridgeClient::call(request, sockets[s]);
                } catch (const ControlException&) {
                    std::fprintf(stderr, "bridge call failed\n");
                }
                times[static_cast<std::size_t>(s)].push_back(
                    static_cast<double>(timer.nsecsElapsed()) / 1000.0);
            }
        }
        done = true;
    });
    spin([&] { return done.load(); }, 600);
    client.join();
    return times;
}

using Sender = std::function<void(const ControlRequest&, std::function<void(const ControlReply&)>)>;

// Sends set_power through `send`, on or off by `on`, and waits for its confirmation;
// microseconds.
double change(const Sender& send, const QString& id, bool on) {
    ControlRequest request;
    request.action = QStringLiteral("set_power");
    request.deviceID = id;
    request.enabled = on;
    bool replied = false;
    double took = 0.0;
    QElapsedTimer timer;
    timer.start();
    send(request, [&](const ControlReply& reply) {
        took = static_cast<double>(timer.nsecsElapsed()) / 1000.0;
        if (reply.error) {
            std::fprintf(stderr, "change failed: %s\n", qPrintable(rawValue(*reply.error)));
        }
        replied = true;
    });
    spin([&] { return replied; }, 15);
    return took;
}

} // namespace

// A test only so that it runs on the shared test entry point and fixtures; the bench
// program is never registered with ctest.
TEST(DeviceManagerBench, Figures) {
    const double seconds = qEnvironmentVariableIsSet("NIMBRAL_BENCH_SECONDS")
                               ? qEnvironmentVariable("NIMBRAL_BENCH_SECONDS").toDouble()
                               : 60.0;
    const int calls = qEnvironmentVariableIsSet("NIMBRAL_BENCH_CALLS")
                          ? qEnvironmentVariableIntValue("NIMBRAL_BENCH_CALLS")
                          : 500;
    constexpr int kLive = 5;

    test::ScratchDir scratch;
    test::LoopbackAddress address(40, 49);
    QMap<QString, QString> users;
    for (int i = 0; i < kLive; ++i) {
        users.insert(serial(i), credential(i));
    }
    test::MosquittoBroker broker(scratch.path(), {address.address(), users, {}});
    ASSERT_TRUE(broker.start());
    std::vector<std::unique_ptr<test::SimulatedPurifier>> purifiers;
    for (int i = 0; i < kLive; ++i) {
        purifiers.push_back(std::make_unique<test::SimulatedPurifier>(
            test::SimulatedPurifier::Options{address.address(), test::MosquittoBroker::kPort,
                                             kProduct, serial(i), credential(i), kState,
                                             kSensors}));
        ASSERT_TRUE(purifiers.back()->start());
    }

    // The manager with 5 live purifiers, found "on the network" at the broker's address.
    UserDefaults defaults(scratch.file(QStringLiteral("defaults.conf")));
    test::FakeDeviceServices fakes;
    DeviceManager::Services services = fakes.take();
    services.transports = [](const PairedDevice&, bool) -> std::unique_ptr<PurifierTransport> {
        return std::make_unique<DysonConnection>();
    };
    DeviceManager manager(defaults, std::move(services));
    manager.start({});
    QList<PairedDevice> pairing;
    for (int i = 0; i < kLive; ++i) {
        fakes.browser().resolve(kProduct + QLatin1Char('_') + serial(i), address.address());
        pairing.append(paired(i));
    }
    manager.load(pairing);
    const auto allLive = [&] {
        for (const auto& [id, session] : manager.sessions()) {
            if (session->snapshot().stale()) {
                return false;
            }
        }
        return true;
    };
    ASSERT_TRUE(spin(allLive, 20)) << "the purifiers did not go live";

    // 1. get_device_state over the bridge.
    ControlRequest read;
    read.action = QStringLiteral("get_device_state");
    read.deviceID = serial(0);
    ControlReply fixed;
    manager.handle(read, [&](const ControlReply& reply) { fixed = reply; });
    {
        LocalBridgeServer floor;
        const QString socket = scratch.file(QStringLiteral("floor.sock"));
        floor.start(socket,
                    [&](ControlRequest, LocalBridgeServer::ReplyCallback reply) { reply(fixed); });

        // The same fixed reply, plus the refresh of the purifier that a read also asks for:
        // what is left of the difference is the manager's own.
        LocalBridgeServer refreshing;
        const QString withRefresh = scratch.file(QStringLiteral("refresh.sock"));
        const std::shared_ptr<DeviceSession> session = manager.session(serial(0));
        refreshing.start(withRefresh, [&](ControlRequest, LocalBridgeServer::ReplyCallback reply) {
            session->refresh();
            reply(fixed);
        });

        LocalBridgeServer server;
        const QString managed = scratch.file(QStringLiteral("manager.sock"));
        server.start(managed, [&](ControlRequest request, LocalBridgeServer::ReplyCallback reply) {
            manager.handle(request, [reply](const ControlReply& answer) { reply(answer); });
        });
        const std::vector<std::vector<double>> times =
            bridgeCalls({managed, socket, withRefresh}, read, calls);
        server.stop();
        refreshing.stop();
        floor.stop();
        const Stats measured = stats(times[0]);
        const Stats base = stats(times[1]);
        const Stats refreshed = stats(times[2]);
        const QString name =
            QStringLiteral("get_device_state over the bridge, median of %1 calls (mean %2)")
                .arg(calls)
                .arg(bench::amount(measured.mean, "us"));
        bench::figure(name, measured.median, base.median, "us",
                      QStringLiteral("a handler answering the same reply at once (mean %1)")
                          .arg(bench::amount(base.mean, "us")));
        bench::figure(name, measured.median, refreshed.median, "us",
                      QStringLiteral("the same, refreshing the purifier too (mean %1)")
                          .arg(bench::amount(refreshed.mean, "us")));
    }

    // 2. set_power through handle, beside a bare session at the same broker.
    {
        const int count = 40;
        manager.session(serial(2))->disconnect(); // one client per purifier at a time
        const auto bare = DeviceSession::create(paired(2), std::make_unique<DysonConnection>(),
                                                10.0, QStringLiteral("Local network"));
        bare->connect(address.address());
        spin([&] { return !bare->snapshot().stale(); }, 10);
        const Sender throughHandle = [&](const ControlRequest& request,
                                         std::function<void(const ControlReply&)> reply) {
            manager.handle(request, std::move(reply));
        };
        const Sender toBare = [&](const ControlRequest& request,
                                  std::function<void(const ControlReply&)> reply) {
            bare->submit(request, std::move(reply));
        };
        std::vector<double> handled;
        std::vector<double> direct;
        for (int i = 0; i < count; ++i) {
            handled.push_back(change(throughHandle, serial(1), i % 2 == 0));
            direct.push_back(change(toBare, serial(2), i % 2 == 0));
        }
        bare->disconnect();
        manager.session(serial(2))->setWantsConnection(true);
        manager.reconcile();
        spin(allLive, 10);
        const Stats measured = stats(handled);
        const Stats base = stats(direct);
        bench::figure(QStringLiteral("set_power confirmed through handle, median of %1 changes "
                                     "(mean %2)")
                          .arg(count)
                          .arg(bench::amount(measured.mean, "us")),
                      measured.median, base.median, "us",
                      QStringLiteral("DeviceSession::submit on a bare session (mean %1)")
                          .arg(bench::amount(base.mean, "us")));
    }

    // 3. Main-thread CPU while idle: the manager with its tick and 5 live sessions, then 5
    //    bare ready sessions (the manager's sessions closed meanwhile).
    {
        double start = threadCpuSeconds();
        idle(seconds);
        const double managed = threadCpuSeconds() - start;
        manager.stop();
        std::vector<std::shared_ptr<DeviceSession>> bare;
        for (int i = 0; i < kLive; ++i) {
            bare.push_back(DeviceSession::create(paired(i), std::make_unique<DysonConnection>(),
                                                 10.0, QStringLiteral("Local network")));
            bare.back()->connect(address.address());
        }
        spin(
            [&] {
                return std::all_of(bare.begin(), bare.end(),
                                   [](const auto& s) { return !s->snapshot().stale(); });
            },
            10);
        start = threadCpuSeconds();
        idle(seconds);
        const double base = threadCpuSeconds() - start;
        bench::figure(QStringLiteral("main-thread CPU over %1 s, manager with %2 live purifiers")
                          .arg(seconds)
                          .arg(kLive),
                      managed, base, "s",
                      QStringLiteral("%1 bare ready sessions over as long").arg(kLive));
    }

    // 4. reconcile() with 100 purifiers on fake links: all discovered and connecting (the
    //    steady walk), and the first pass that connects them all.
    {
        UserDefaults many(scratch.file(QStringLiteral("many.conf")));
        QMap<QString, QString> preferences;
        for (int i = 0; i < 100; ++i) {
            preferences.insert(serial(i),
                               i % 3 == 0 ? QStringLiteral("automatic") : QStringLiteral("local"));
        }
        many.setConnectionPreferences(preferences);
        test::FakeDeviceServices fakeLinks;
        DeviceManager big(many, fakeLinks.take());
        big.start({});
        QList<PairedDevice> hundred;
        for (int i = 0; i < 100; ++i) {
            fakeLinks.browser().resolve(kProduct + QLatin1Char('_') + serial(i),
                                        QStringLiteral("10.0.0.%1").arg(i % 250 + 1));
            hundred.append(paired(i));
        }
        QElapsedTimer first;
        first.start();
        big.load(hundred); // builds 100 sessions and connects each
        const double loadMs = static_cast<double>(first.nsecsElapsed()) / 1e6;
        // The floor: a pass that only reads what each session shows, the least a reconcile
        // must look at.
        const int rounds = 1000;
        int seen = 0;
        const bench::Sides sides = bench::alternate(
            rounds, [&] { big.reconcile(); },
            [&] {
                for (const auto& [id, session] : big.sessions()) {
                    const DeviceSnapshot& snapshot = session->snapshot();
                    seen += snapshot.connected ? 1 : 0;
                    seen += session->wantsConnection() ? 1 : 0;
                }
            });
        EXPECT_GE(seen, 0);
        bench::figure(QStringLiteral("reconcile with 100 purifiers, steady pass (median of %1; "
                                     "load with its first reconcile %2)")
                          .arg(rounds)
                          .arg(bench::amount(loadMs, "ms")),
                      bench::median(sides.figure) * 1000.0, bench::median(sides.floor) * 1000.0,
                      "us", QStringLiteral("a walk reading each session's snapshot"));
    }
}
