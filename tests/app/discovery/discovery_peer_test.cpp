#include "tests/app/discovery/discovery_fixture.h"

namespace nimbral {
namespace {

using namespace discovery_fixture;

TEST_F(DiscoveryPeerTest, AnnouncedPurifierGoesLiveAndLeavesWithItsAnnouncement) {
    if (outside) {
        return;
    }
    startManager();
    EXPECT_EQ(manager->statusText(), QStringLiteral("0 purifier(s) found on your network"));

    AvahiNamespace::Announcement* announcement = net->announce("438K_" + kSerial, 1883);
    ASSERT_TRUE(QTest::qWaitFor([&] { return live(); }, 20'000))
        << manager->statusText().toStdString();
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
    QObject::connect(manager.get(), &DeviceManager::devicesChanged, [&] {
        ourDropped = ourDropped || !manager->discovery().nearby().contains(kSerial);
    });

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

// A network that carries IPv6 beside IPv4: the daemon publishes the purifier's address in
// both families.
class DualStackDiscoveryPeerTest : public DiscoveryPeerTest {
protected:
    DualStackDiscoveryPeerTest() { families = AvahiNamespace::Families::both; }
};

// The purifier's broker may listen on one family only. Discovery names both addresses,
// IPv4 first, and the link finds the one that answers, at every start of the app. The
// manager's 30-second tick is held, so no later attempt can make up for a first one that
// went to the wrong address alone.
TEST_F(DualStackDiscoveryPeerTest, EveryStartConnectsWhicheverFamilyTheBrokerListensOn) {
    if (outside) {
        return;
    }
    const QString bothAddresses =
        QStringLiteral("%1,%2").arg(AvahiNamespace::kAddress, AvahiNamespace::kAddress6);
    net->announce("438K_" + kSerial, 1883);
    for (const char* listening : {AvahiNamespace::kAddress, AvahiNamespace::kAddress6}) {
        startBroker(QString::fromLatin1(listening));
        ASSERT_FALSE(HasFatalFailure()) << listening;
        for (int start = 1; start <= 3; ++start) {
            manager.reset();
            startManager(heldScheduler);
            ASSERT_TRUE(QTest::qWaitFor([&] { return live(); }, 20'000))
                << "broker on " << listening << ", start " << start << ": "
                << manager->session(kSerial)->snapshot().status.toStdString() << " at "
                << manager->discovery().nearby().value(kSerial).host.toStdString();
            EXPECT_TRUE(QTest::qWaitFor(
                [&] { return manager->discovery().nearby().value(kSerial).host == bothAddresses; },
                20'000))
                << manager->discovery().nearby().value(kSerial).host.toStdString();
        }
    }
}

} // namespace
} // namespace nimbral
