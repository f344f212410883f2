#include "tests/app/devices/device_manager_fixture.h"

#include <QSettings>

#include <gtest/gtest.h>

namespace nimbral {
namespace {

using test::DeviceManagerFixture;
using test::purifier;

const QString kDeviceManagerHost = QStringLiteral("10.0.0.7");

class DeviceManagerTest : public DeviceManagerFixture {
protected:
    // A link attempt that fails, as a local link to a purifier that does not answer would.
    void failAttempt(const QString& serial) {
        ASSERT_TRUE(link(serial).transport && !link(serial).calls.destroyed);
        link(serial).transport->fail(QStringLiteral("Could not reach the purifier."));
    }
};

// Which link each preference gets, by the choice table.
TEST_F(DeviceManagerTest, ChoosesTheLinkByPreferenceCredentialsAndDiscovery) {
    struct Case {
        const char* preference; // nothing stored when null
        bool cloudCredentials;
        bool discovered;
        bool cloud;      // the link built
        bool connecting; // whether it is asked to connect at once
    };
    const Case cases[] = {
        {nullptr, true, true, false, true},        {"local", true, false, false, false},
        {"local", true, true, false, true},        {"cloud", false, true, false, true},
        {"cloud", true, false, true, true},        {"cloud", true, true, true, true},
        {"automatic", true, false, true, true},    {"automatic", true, true, false, true},
        {"automatic", false, false, false, false}, {"sideways", true, false, false, false},
    };
    QList<PairedDevice> devices;
    QMap<QString, QString> preferences;
    for (size_t i = 0; i < std::size(cases); ++i) {
        const QString serial = QStringLiteral("S-%1").arg(i);
        devices.append(purifier(serial, cases[i].cloudCredentials));
        if (cases[i].preference) {
            preferences.insert(serial, QString::fromLatin1(cases[i].preference));
        }
    }
    storePreferences(preferences);
    start();
    for (size_t i = 0; i < std::size(cases); ++i) {
        if (cases[i].discovered) {
            services.browser().resolve(QStringLiteral("438K_S-%1").arg(i), kDeviceManagerHost);
        }
    }
    manager->load(devices);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const QString serial = QStringLiteral("S-%1").arg(i);
        SCOPED_TRACE(serial.toStdString());
        EXPECT_EQ(link(serial).cloud, cases[i].cloud);
        EXPECT_EQ(manager->remoteDevices().contains(serial), cases[i].cloud);
        EXPECT_EQ(link(serial).calls.connects, cases[i].connecting ? 1 : 0);
        if (cases[i].connecting && !cases[i].cloud) {
            EXPECT_EQ(link(serial).calls.host, kDeviceManagerHost);
            EXPECT_EQ(link(serial).calls.port, 1883);
        }
        EXPECT_EQ(manager->session(serial)->snapshot().status,
                  cases[i].connecting ? QStringLiteral("Connecting…")
                                      : QStringLiteral("Waiting for purifier"));
    }
}

TEST_F(DeviceManagerTest, LocalAttemptsWithoutStateFallBackToTheCloudFor300Seconds) {
    storePreferences({{"S", "automatic"}});
    start();
    services.browser().resolve("438K_S", kDeviceManagerHost);
    manager->load({purifier("S", true)});
    ASSERT_FALSE(link("S").cloud);
    failAttempt("S");

    // 29.9 s after the first attempt: still local, tried again.
    scheduler.advance(29.9);
    manager->reconcile();
    EXPECT_FALSE(link("S").cloud);
    EXPECT_EQ(link("S").calls.connects, 2);
    failAttempt("S");

    // The tick at 30 s: on the cloud, connecting.
    scheduler.advance(0.1);
    EXPECT_TRUE(link("S").cloud);
    EXPECT_EQ(link("S").calls.connects, 1);
    EXPECT_TRUE(manager->remoteDevices().contains("S"));

    // The cloud works; the fallback holds until 300 s have passed.
    services.goLive("S");
    scheduler.advance(299.0);
    EXPECT_TRUE(link("S").cloud);
    scheduler.advance(1.0); // the tick at 330 s
    EXPECT_FALSE(link("S").cloud);
    EXPECT_EQ(link("S").calls.host, kDeviceManagerHost);

    // A new local run gets its own 30 s.
    failAttempt("S");
    scheduler.advance(29.0);
    manager->reconcile();
    EXPECT_FALSE(link("S").cloud);
    scheduler.advance(1.0);
    EXPECT_TRUE(link("S").cloud);
}

TEST_F(DeviceManagerTest, FallbackThatSpansASuspendEndsOnTime) {
    storePreferences({{"S", "automatic"}});
    start();
    services.browser().resolve("438K_S", kDeviceManagerHost);
    manager->load({purifier("S", true)});
    failAttempt("S");
    scheduler.advance(30.0);
    ASSERT_TRUE(link("S").cloud);

    // Asleep for ten minutes: event-loop timers stand still, real time goes on.
    services.sleep().sleep();
    time.clock.suspend(600.0);
    services.sleep().wake();
    // Still discovered after waking: the deadline has passed, so local again at once.
    EXPECT_FALSE(link("S").cloud);
}

TEST_F(DeviceManagerTest, FreshStateEndsTheAttemptSoNoFallbackFollows) {
    storePreferences({{"S", "automatic"}});
    start();
    services.browser().resolve("438K_S", kDeviceManagerHost);
    manager->load({purifier("S", true)});
    services.goLive("S");
    const int links = services.linkCount("S");
    scheduler.advance(65.0); // two ticks
    EXPECT_EQ(services.linkCount("S"), links);
    EXPECT_FALSE(link("S").cloud);
}

TEST_F(DeviceManagerTest, DiscoveryMovesAutomaticPurifiersAndLeavesLocalOnesWaiting) {
    storePreferences({{"A", "automatic"}, {"L", "local"}});
    start({purifier("A", true), purifier("L", true)});
    // Not yet resolved at launch: the automatic one starts on the cloud, the local one waits
    // without an attempt.
    EXPECT_TRUE(link("A").cloud);
    EXPECT_EQ(link("A").calls.connects, 1);
    EXPECT_EQ(link("L").calls.connects, 0);
    scheduler.advance(200.0);
    EXPECT_EQ(link("L").calls.connects, 0);

    const int before = changes;
    services.browser().resolve("438K_A", kDeviceManagerHost);
    services.browser().resolve("438M_L", "10.0.0.8");
    EXPECT_GE(changes, before + 2);
    EXPECT_FALSE(link("A").cloud);
    EXPECT_EQ(link("A").calls.host, kDeviceManagerHost);
    EXPECT_EQ(link("L").calls.connects, 1);
    EXPECT_EQ(link("L").calls.host, QStringLiteral("10.0.0.8"));

    // Removal: the automatic one moves to the cloud at once, even while its local link works;
    // the local one keeps its session.
    services.goLive("A");
    services.goLive("L");
    const int localLinks = services.linkCount("L");
    services.browser().remove("438K_A");
    services.browser().remove("438M_L");
    EXPECT_TRUE(link("A").cloud);
    EXPECT_EQ(services.linkCount("L"), localLinks);
    EXPECT_TRUE(manager->session("L")->snapshot().connected);
}

// Discovery learns a purifier's addresses one family at a time, and the manager connects on
// the first answer. When the second comes while that attempt is under way, the attempt
// starts again with both: a broker that listens on the second family alone would otherwise
// wait for the next tick. The same addresses again, or new ones once live, change nothing.
TEST_F(DeviceManagerTest, AnAttemptUnderWayStartsAgainWhenDiscoveryAddsAnAddress) {
    const QString bothFamilies = QStringLiteral("10.0.0.7,fd00::7");
    start({purifier("S")});
    services.browser().resolve("438K_S", kDeviceManagerHost);
    ASSERT_EQ(link("S").calls.connects, 1);
    services.browser().resolve("438K_S", bothFamilies);
    EXPECT_EQ(link("S").calls.connects, 2);
    EXPECT_EQ(link("S").calls.host, bothFamilies);
    EXPECT_TRUE(connectingOrLive("S"));

    services.browser().resolve("438K_S", bothFamilies);
    scheduler.advance(DeviceManager::kTickInterval);
    EXPECT_EQ(link("S").calls.connects, 2);

    services.goLive("S");
    services.browser().resolve("438K_S", QStringLiteral("10.0.0.8"));
    EXPECT_EQ(link("S").calls.connects, 2);
    EXPECT_EQ(services.linkCount("S"), 1);
    EXPECT_TRUE(manager->session("S")->snapshot().connected);
}

TEST_F(DeviceManagerTest, RebuildsASessionThatWentQuietButNotOneThatNeverReported) {
    start();
    services.browser().resolve("438K_Q", kDeviceManagerHost);
    services.browser().resolve("438K_N", "10.0.0.9");
    manager->load({purifier("Q"), purifier("N")});
    services.goLive("Q");
    link("N").transport->becomeReady(); // connected, no state yet
    const int quiet = services.linkCount("Q");
    const int silent = services.linkCount("N");

    time.clock.advance(90.0);
    manager->reconcile();
    EXPECT_EQ(services.linkCount("Q"), quiet);
    time.clock.advance(1.0);
    manager->reconcile();
    EXPECT_EQ(services.linkCount("Q"), quiet + 1);
    EXPECT_EQ(link("Q").calls.connects, 1);
    EXPECT_EQ(services.linkCount("N"), silent);
}

TEST_F(DeviceManagerTest, SleepClosesEverythingAndWakeRebuildsIt) {
    storePreferences({{"C", "cloud"}});
    start();
    services.browser().resolve("438K_L", kDeviceManagerHost);
    manager->load({purifier("L"), purifier("C", true), purifier("D")});
    services.goLive("L");
    services.goLive("C");
    manager->session("D")->disconnect(); // the user's choice: stays off through the night

    services.sleep().sleep();
    EXPECT_TRUE(manager->sleeping());
    EXPECT_FALSE(services.sleepCalls.holdingSleep);
    EXPECT_EQ(services.sleepCalls.readyToSleep, 1);
    for (const char* serial : {"L", "C"}) {
        EXPECT_FALSE(manager->session(serial)->snapshot().connected) << serial;
        EXPECT_TRUE(manager->session(serial)->wantsConnection()) << serial;
    }
    EXPECT_FALSE(manager->session("D")->wantsConnection());

    // Nothing connects while asleep: ticks, discovery, preferences, the network.
    const auto connects = [this] {
        int total = 0;
        for (const auto& link : services.links) {
            total += link.calls.connects;
        }
        return total;
    };
    const int before = connects();
    scheduler.advance(61.0);
    services.browser().resolve("438K_D", "10.0.0.4");
    manager->setPreference(ConnectionPreference::cloud, "C");
    services.network().update(true);
    services.network().update(true);
    EXPECT_EQ(connects(), before);

    services.sleep().wake();
    EXPECT_FALSE(manager->sleeping());
    EXPECT_EQ(link("L").calls.connects, 1);
    EXPECT_EQ(link("C").calls.connects, 1);
    EXPECT_TRUE(link("C").cloud);
    EXPECT_EQ(link("D").calls.connects, 0);
    EXPECT_FALSE(manager->session("D")->wantsConnection());
}

TEST_F(DeviceManagerTest, OnlyLaterUsableNetworkUpdatesRestartSessions) {
    start();
    services.browser().resolve("438K_S", kDeviceManagerHost);
    manager->load({purifier("S")});
    services.goLive("S");
    const int links = services.linkCount("S");

    services.network().update(true); // the report at start
    EXPECT_EQ(services.linkCount("S"), links);
    services.network().update(false);
    EXPECT_EQ(services.linkCount("S"), links);
    services.network().update(true);
    EXPECT_EQ(services.linkCount("S"), links + 1);
    services.goLive("S");
    services.network().update(true); // already usable: still a restart
    EXPECT_EQ(services.linkCount("S"), links + 2);
    EXPECT_EQ(link("S").calls.connects, 1);
}

TEST_F(DeviceManagerTest, PreferenceChangesAreStoredAndRefusedWithoutCloudCredentials) {
    start();
    services.browser().resolve("438K_S", kDeviceManagerHost);
    manager->load({purifier("S"), purifier("C", true)});
    services.goLive("S");
    const int links = services.linkCount("S");
    const int before = changes;

    manager->setPreference(ConnectionPreference::cloud, "S");
    manager->setPreference(ConnectionPreference::automatic, "S");
    manager->setPreference(ConnectionPreference::cloud, "nobody");
    EXPECT_EQ(services.linkCount("S"), links);
    EXPECT_TRUE(manager->session("S")->snapshot().connected);
    EXPECT_FALSE(QSettings(dir.file("defaults.conf"), QSettings::IniFormat)
                     .contains("connectionPreferences"));
    EXPECT_EQ(changes, before);

    manager->setPreference(ConnectionPreference::cloud, "C");
    EXPECT_EQ(manager->loadPreferences(), (QMap<QString, QString>{{"C", "cloud"}}));
    EXPECT_EQ(manager->preference("C"), ConnectionPreference::cloud);
    EXPECT_TRUE(link("C").cloud);
    EXPECT_GT(changes, before);
    // Local again, even though the link would not change: rebuilt, wanting a connection.
    manager->setPreference(ConnectionPreference::local, "S");
    EXPECT_EQ(services.linkCount("S"), links + 1);
    EXPECT_EQ(link("S").calls.connects, 1);
}

TEST_F(DeviceManagerTest, AnUnreadablePreferenceMapMakesEveryPurifierLocal) {
    QSettings(dir.file("defaults.conf"), QSettings::IniFormat)
        .setValue("connectionPreferences", R"({"A":"cloud","B":7})");
    defaults.sync();
    start({purifier("A", true), purifier("B", true)});
    EXPECT_FALSE(link("A").cloud);
    EXPECT_FALSE(link("B").cloud);
    EXPECT_EQ(manager->preference("A"), ConnectionPreference::local);

    // Setting one writes a fresh map holding only that entry.
    manager->setPreference(ConnectionPreference::automatic, "B");
    EXPECT_EQ(manager->loadPreferences(), (QMap<QString, QString>{{"B", "automatic"}}));
}

// A hand-edited keyring may hold one serial twice, or an unsupported product; the first
// supported entry is the purifier everywhere, and an unsupported one never gets a session.
TEST_F(DeviceManagerTest, FirstSupportedEntryOfASerialWins) {
    PairedDevice unsupported = purifier("S", true, "520");
    PairedDevice first = purifier("S", false);
    PairedDevice second = purifier("S", true);
    second.name = QStringLiteral("Second");
    storePreferences({{"S", "cloud"}});
    start({unsupported, first, second});
    ASSERT_EQ(manager->sessions().size(), 1u);
    EXPECT_EQ(manager->session("S")->snapshot().name, first.name);
    EXPECT_FALSE(link("S").cloud); // the first has no cloud credentials

    // Reconciling again does not swap between the two entries.
    const int links = services.linkCount("S");
    scheduler.advance(95.0);
    EXPECT_EQ(services.linkCount("S"), links);
    // Nor can a preference reach the other entry's credentials.
    manager->setPreference(ConnectionPreference::automatic, "S");
    EXPECT_EQ(services.linkCount("S"), links);
    EXPECT_EQ(manager->paired().size(), 3);

    // An unsupported purifier alone: no session, nothing stored.
    manager->load({purifier("U", true, "520")});
    manager->setPreference(ConnectionPreference::local, "U");
    EXPECT_TRUE(manager->sessions().empty());
    EXPECT_EQ(services.linkCount("U"), 0);
}

TEST_F(DeviceManagerTest, StatusLineCountsDiscoveredPurifiersOrSaysWhyItCannot) {
    start();
    EXPECT_EQ(manager->statusText(), QStringLiteral("0 purifier(s) found on your network"));
    services.browser().resolve("438K_A", kDeviceManagerHost);
    services.browser().resolve("999X_B", "10.0.0.2"); // unknown product: counted, no session
    EXPECT_EQ(manager->statusText(), QStringLiteral("2 purifier(s) found on your network"));
    EXPECT_TRUE(manager->sessions().empty());

    const int before = changes;
    services.browser().cannotSearch();
    EXPECT_EQ(changes, before + 1);
    EXPECT_EQ(manager->statusText(),
              QStringLiteral("Network discovery is unavailable. Make sure the Avahi service "
                             "(avahi-daemon) is running."));
    services.browser().remove("438K_A");
    EXPECT_EQ(manager->statusText(), QStringLiteral("1 purifier(s) found on your network"));
}

TEST_F(DeviceManagerTest, AReportNamesItsPurifierAndEverythingElseIsADevicesNotice) {
    start();
    services.browser().resolve("438K_A", kDeviceManagerHost);
    services.browser().resolve("438K_B", "10.0.0.2");
    manager->load({purifier("A"), purifier("B")});
    QStringList reports;
    int devices = 0;
    QObject::connect(manager.get(), &DeviceManager::snapshotChanged,
                     [&](const QString& serial) { reports.append(serial); });
    QObject::connect(manager.get(), &DeviceManager::devicesChanged, [&] { ++devices; });

    services.goLive("B");
    EXPECT_FALSE(reports.isEmpty());
    EXPECT_EQ(reports.filter("A").size(), 0);
    EXPECT_EQ(devices, 0);

    reports.clear();
    services.browser().resolve("438K_C", "10.0.0.3"); // discovery
    scheduler.advance(DeviceManager::kTickInterval);  // the tick
    EXPECT_EQ(devices, 2);
}

TEST_F(DeviceManagerTest, LoadAndStopDisconnectEverySessionWhateverTheOwnerDoesOnNotice) {
    start();
    services.browser().resolve("438K_A", kDeviceManagerHost);
    services.browser().resolve("438K_B", "10.0.0.2");
    manager->load({purifier("A"), purifier("B")});
    services.goLive("A");
    services.goLive("B");
    // The owner reads the manager on every notice, as the controller's update does.
    QStringList seen;
    const auto look = [&] {
        for (const auto& [serial, session] : manager->sessions()) {
            seen.append(serial + QLatin1Char(':') + session->snapshot().status);
        }
    };
    QObject::connect(manager.get(), &DeviceManager::devicesChanged, look);
    QObject::connect(manager.get(), &DeviceManager::snapshotChanged, look);
    manager->stop();
    EXPECT_FALSE(manager->session("A")->snapshot().connected);
    EXPECT_FALSE(manager->session("B")->snapshot().connected);
    EXPECT_FALSE(services.networkCalls.running);
    EXPECT_FALSE(services.sleepCalls.running);
    EXPECT_EQ(services.browserCalls.stops, 1);
    EXPECT_EQ(scheduler.scheduledCount(), 0u);
    EXPECT_TRUE(seen.contains("B:Disconnected"));

    manager->load({purifier("C")});
    EXPECT_EQ(manager->sessions().size(), 1u);
    EXPECT_EQ(services.browserCalls.type, QStringLiteral("_dyson_mqtt._tcp"));
    EXPECT_EQ(services.browserCalls.domain, QStringLiteral("local"));
}

} // namespace
} // namespace nimbral
