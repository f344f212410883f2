#include "app/coordinator/devices/device_manager.h"
#include "app/coordinator/discovery/avahi_browser.h"
#include "app/coordinator/settings/user_defaults.h"
#include "core/link/dyson_connection.h"
#include "tests/support/avahi_namespace.h"
#include "tests/support/fake_clock.h"
#include "tests/support/manual_scheduler.h"
#include "tests/support/fake_network_monitor.h"
#include "tests/support/fake_sleep_monitor.h"
#include "tests/support/mosquitto_broker.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/simulated_purifier.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdio>

namespace nimbral {
namespace {

using test::AvahiNamespace;

const QString kSerial = QStringLiteral("AB1-EU-12345");
const QString kProduct = QStringLiteral("438K");
const QString kCredential = QStringLiteral("bG9jYWwtZGlzY292ZXJ5LWNyZWRlbnRpYWw=");
const QString kUnavailable = QStringLiteral(
    "Network discovery is unavailable. Make sure the Avahi service (avahi-daemon) is running.");

const QMap<QString, QString> kState = {{QStringLiteral("fpwr"), QStringLiteral("OFF")},
                                       {QStringLiteral("auto"), QStringLiteral("OFF")},
                                       {QStringLiteral("fnsp"), QStringLiteral("0004")}};

void printMeasure(const char* what, double ms) {
    std::printf("[ MEASURE  ] %s: %.1f ms\n", what, ms);
    std::fflush(stdout);
}

// A real avahi-daemon in a private network: mosquitto and the simulated purifier on
// 10.77.0.1, the purifier announced with avahi-publish, and the device manager on the real
// Avahi browser and the real link.
class DiscoveryPeerTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!AvahiNamespace::inside()) {
            if (const std::optional<QString> reason = AvahiNamespace::runInside()) {
                GTEST_SKIP() << reason->toStdString();
            }
            outside = true;
            return;
        }
        net = std::make_unique<AvahiNamespace>(scratch.path());
        ASSERT_TRUE(net->ready());
        ASSERT_TRUE(net->startDaemon());
        broker = std::make_unique<test::MosquittoBroker>(
            scratch.path(),
            test::MosquittoBroker::Options{AvahiNamespace::kAddress, {{kSerial, kCredential}}, {}});
        ASSERT_TRUE(broker->start());
        purifier = std::make_unique<test::SimulatedPurifier>(
            test::SimulatedPurifier::Options{AvahiNamespace::kAddress,
                                             test::MosquittoBroker::kPort,
                                             kProduct,
                                             kSerial,
                                             kCredential,
                                             kState,
                                             {}});
        ASSERT_TRUE(purifier->start());
    }

    void startManager() {
        defaults = std::make_unique<UserDefaults>(scratch.file(QStringLiteral("defaults.conf")));
        DeviceManager::Services services;
        services.browser = std::make_unique<AvahiBrowser>();
        services.sleepMonitor = std::make_unique<test::FakeSleepMonitor>(sleepCalls);
        services.networkMonitor = std::make_unique<test::FakeNetworkMonitor>(networkCalls);
        services.transports = [](const PairedDevice& device, bool cloud) {
            return std::make_unique<DysonConnection>(cloud ? device.cloud : std::nullopt);
        };
        manager = std::make_unique<DeviceManager>(*defaults, std::move(services));
        manager->start({PairedDevice(kSerial, QStringLiteral("Study"), kProduct, kCredential)});
    }

    bool live() {
        const std::shared_ptr<DeviceSession> session = manager->session(kSerial);
        return session && session->snapshot().connected && !session->snapshot().stale();
    }

    bool outside = false;
    test::ScratchDir scratch;
    std::unique_ptr<AvahiNamespace> net;
    std::unique_ptr<test::MosquittoBroker> broker;
    std::unique_ptr<test::SimulatedPurifier> purifier;
    test::FakeSleepMonitor::Calls sleepCalls;
    test::FakeNetworkMonitor::Calls networkCalls;
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<DeviceManager> manager;
};

TEST_F(DiscoveryPeerTest, AnnouncedPurifierGoesLiveAndLeavesWithItsAnnouncement) {
    if (outside) {
        return;
    }
    // Floors first: avahi-browse resolving an established name by itself (the time to its
    // resolved line), and a bare session going live at the address it gives.
    {
        AvahiNamespace::Announcement* probe = net->announce("438K_FLOOR-1", 1883);
        QProcess browse;
        browse.setProcessChannelMode(QProcess::MergedChannels);
        QElapsedTimer browsing;
        browsing.start();
        browse.start(QStringLiteral("avahi-browse"), {"-rp", "_dyson_mqtt._tcp"});
        QString output;
        const bool resolved = QTest::qWaitFor(
            [&] {
                output += QString::fromLocal8Bit(browse.readAll());
                return output.contains(QStringLiteral("FLOOR-1;_dyson_mqtt._tcp;local;"));
            },
            30'000);
        const double browseMs = browsing.nsecsElapsed() / 1e6;
        browse.terminate();
        browse.waitForFinished(3000);
        ASSERT_TRUE(resolved) << output.toStdString();
        ASSERT_TRUE(output.contains(QStringLiteral("10.77.0.1;1883"))) << output.toStdString();
        printMeasure("floor: avahi-browse -rp to its resolved line", browseMs);
        net->withdraw(probe);

        QElapsedTimer bare;
        bare.start();
        const auto session = DeviceSession::create(
            PairedDevice(kSerial, QStringLiteral("Study"), kProduct, kCredential),
            std::make_unique<DysonConnection>(), 10.0, QStringLiteral("Local network"));
        session->connect(AvahiNamespace::kAddress);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !session->snapshot().stale(); }, 30'000));
        printMeasure("floor: bare DeviceSession live at that address", bare.nsecsElapsed() / 1e6);
    }

    startManager();
    EXPECT_EQ(manager->statusText(), QStringLiteral("0 purifier(s) found on your network"));

    QElapsedTimer announced;
    announced.start();
    AvahiNamespace::Announcement* announcement = net->announce("438K_" + kSerial, 1883);
    QElapsedTimer established;
    established.start();
    const double publishMs = announced.nsecsElapsed() / 1e6;
    ASSERT_TRUE(QTest::qWaitFor([&] { return live(); }, 20'000))
        << manager->statusText().toStdString();
    printMeasure("announcement established to live session", established.nsecsElapsed() / 1e6);
    printMeasure("(avahi-publish until established, not ours)", publishMs);
    EXPECT_EQ(manager->discovery().nearby().value(kSerial),
              (NearbyDevice{kSerial, kProduct, AvahiNamespace::kAddress}));
    EXPECT_EQ(manager->session(kSerial)->snapshot().status,
              QStringLiteral("Connected · Local network"));

    // Names and ports that must never be listed. A good name announced after them marks
    // the moment by which the browser has seen them all.
    struct Bad {
        const char* name;
        quint16 port;
    };
    const Bad bad[] = {
        {"438", 1883}, {"438_", 1883}, {"___", 1883}, {"438K_PORT-1", 1884}, {"438K_PORT-0", 80}};
    for (const Bad& b : bad) {
        net->announce(QString::fromLatin1(b.name), b.port);
    }
    net->announce(QStringLiteral("__438E_MARK_1"), 1883);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return manager->discovery().nearby().contains(QStringLiteral("MARK_1")); }, 20'000));
    EXPECT_EQ(manager->discovery().nearby().keys(), (QStringList{kSerial, "MARK_1"}));
    EXPECT_EQ(manager->statusText(), QStringLiteral("2 purifier(s) found on your network"));
    EXPECT_EQ(manager->sessions().size(), 1u); // an unpaired purifier gets no session

    // The publisher goes: the purifier leaves `nearby`; its local session stays.
    net->withdraw(announcement);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !manager->discovery().nearby().contains(kSerial); }, 20'000));
    EXPECT_TRUE(manager->session(kSerial));
}

TEST_F(DiscoveryPeerTest, DaemonGoneIsSaidAndItsReturnIsNoticed) {
    if (outside) {
        return;
    }
    startManager();
    AvahiNamespace::Announcement* ours = net->announce("438K_" + kSerial, 1883);
    AvahiNamespace::Announcement* other = net->announce("438K_LEAVES-1", 1883);
    ASSERT_TRUE(QTest::qWaitFor([&] { return live(); }, 20'000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return manager->discovery().nearby().contains("LEAVES-1"); },
                                20'000));

    net->killDaemon();
    ASSERT_TRUE(QTest::qWaitFor([&] { return manager->statusText() == kUnavailable; }, 30'000))
        << manager->statusText().toStdString();
    // What was found stays while the daemon is away.
    EXPECT_EQ(manager->discovery().nearby().size(), 2);
    net->withdraw(ours);
    net->withdraw(other);
    bool ourDropped = false;
    manager->changed = [&] {
        ourDropped = ourDropped || !manager->discovery().nearby().contains(kSerial);
    };

    // The daemon returns and our purifier announces itself again; the other one left while
    // the daemon was away, so nothing would ever say it went: it is dropped.
    ASSERT_TRUE(net->startDaemon());
    net->announce("438K_" + kSerial, 1883);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !manager->discovery().nearby().contains("LEAVES-1"); },
                                30'000))
        << manager->statusText().toStdString();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return manager->statusText() == QStringLiteral("1 purifier(s) found on your network");
        },
        30'000))
        << manager->statusText().toStdString();
    EXPECT_TRUE(manager->discovery().nearby().contains(kSerial));
    EXPECT_FALSE(ourDropped); // announced again in time: never dropped in between
    EXPECT_TRUE(live());
}

// A name whose host has no address yet: the resolution comes to nothing within 8 s, and
// is tried again 30 s later for as long as the name is listed, so the purifier shows up
// once its address does, without announcing itself again.
TEST_F(DiscoveryPeerTest, ResolutionThatCameToNothingIsTriedAgainWhileListed) {
    if (outside) {
        return;
    }
    test::FakeClock clock;
    test::ManualScheduler scheduler(clock);
    auto browser = std::make_unique<AvahiBrowser>(scheduler);
    Discovery discovery(std::move(browser));
    int changes = 0;
    discovery.changed = [&] {
        ++changes;
    };
    discovery.start();

    net->announce(QStringLiteral("438K_GHOST-1"), 1883, QStringLiteral("ghost.local"));
    // The resolver's deadline is the sign that the browser has seen the name.
    ASSERT_TRUE(QTest::qWaitFor([&] { return scheduler.scheduledCount() > 0; }, 20'000));
    scheduler.advance(AvahiBrowser::kResolveDeadline);
    EXPECT_TRUE(discovery.nearby().isEmpty());

    net->announceAddress(QStringLiteral("ghost.local"), QStringLiteral("10.77.0.1"));
    scheduler.advance(AvahiBrowser::kResolveRetry - 1.0);
    QTest::qWait(200); // a resolver would answer within this time now; none is open
    EXPECT_TRUE(discovery.nearby().isEmpty());
    scheduler.advance(1.0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return discovery.nearby().contains("GHOST-1"); }, 20'000));
    EXPECT_EQ(discovery.nearby().value("GHOST-1").host, QStringLiteral("10.77.0.1"));
    EXPECT_EQ(changes, 1);
}

} // namespace
} // namespace nimbral
