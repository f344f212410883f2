/*
 * Runs the device manager against logind as played by python-dbusmock on the test's session bus,
 * with a real LogindSleepMonitor and every other service faked. Tests emit PrepareForSleep from
 * the mock and read ListInhibitors back. This shows the manager holding a sleep delay while
 * sessions run, closing sessions and dropping the delay when sleep begins, refusing to connect
 * while asleep, and reconnecting and retaking the delay on wake. Further cases check that a signal
 * from another sender is ignored and that a bus without logind produces no events.
 */
#include "app/coordinator/system/logind_sleep_monitor.h"
#include "tests/app/devices/device_manager_fixture.h"
#include "tests/support/dbus_mock.h"
#include "tests/support/private_session_bus.h"
#include "tests/support/wait_until.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QProcess>

#include <gtest/gtest.h>

namespace nimbral {
namespace {

using test::purifier;

const QString kLogin = QStringLiteral("org.freedesktop.login1");
const QString kPath = QStringLiteral("/org/freedesktop/login1");
const QString kManager = QStringLiteral("org.freedesktop.login1.Manager");

// logind as python-dbusmock plays it, on the test's own session bus, and the device manager
// on the real sleep monitor (the other services faked).
class SleepMonitorPeerTest : public test::DeviceManagerFixture {
protected:
    // The mock must be on the bus before startWithLogind builds the monitor, so a failed start
    // ends the test here.
    void SetUp() override { ASSERT_TRUE(logind.start()); }

    DeviceManager& startWithLogind(const QList<PairedDevice>& devices) {
        // The faked services are taken out of the fixture, and only the sleep monitor is replaced
        // before the manager is built.
        DeviceManager::Services real = services.take();
        real.sleepMonitor = std::make_unique<LogindSleepMonitor>(QDBusConnection::sessionBus());
        manager = std::make_unique<DeviceManager>(defaults, std::move(real));
        countChanges();
        manager->start(devices);
        return *manager;
    }

    // The inhibitors logind holds: "what who why mode" each.
    QStringList inhibitors() {
        const QDBusMessage reply =
            QDBusConnection::sessionBus().call(QDBusMessage::createMethodCall(
                kLogin, kPath, kManager, QStringLiteral("ListInhibitors")));
        QStringList result;
        // An error reply or an empty reply fails the test and yields an empty list, which a
        // waitUntil expecting a non-empty list keeps retrying.
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
            ADD_FAILURE() << reply.errorMessage().toStdString();
            return result;
        }
        const auto list = reply.arguments().first().value<QDBusArgument>();
        list.beginArray();
        while (!list.atEnd()) {
            QString what, who, why, mode;
            uint uid = 0, pid = 0;
            list.beginStructure();
            // Each entry is read as four strings and two uints. uid and pid are consumed to
            // advance the stream but are left out of the result.
            list >> what >> who >> why >> mode >> uid >> pid;
            list.endStructure();
            result.append(QStringList{what, who, why, mode}.join(' '));
        }
        list.endArray();
        return result;
    }

    void prepareForSleep(bool start) {
        // The signal carries one boolean: true as sleep begins, false on wake.
        logind.emitSignal(kManager, QStringLiteral("PrepareForSleep"), QStringLiteral("b"),
                          {start});
    }

    int connects() const {
        int total = 0;
        // Sums connects over every link the fakes have handed out, so links made after a reconnect
        // count too.
        for (const auto& link : services.links) {
            total += link.calls.connects;
        }
        return total;
    }

    test::DBusMock logind{QStringLiteral("logind"), kLogin, kPath};
};

TEST_F(SleepMonitorPeerTest, SleepClosesSessionsReleasesTheDelayAndWakeReconnects) {
    startWithLogind({purifier("L"), purifier("M")});
    services.browser().resolve("438K_L", "10.0.0.1");
    services.browser().resolve("438K_M", "10.0.0.2");
    services.goLive("L");
    services.goLive("M");
    manager->session("M")->disconnect(); // the user's choice stays through the night
    // Exactly one delay lock on sleep is expected while sessions run, joined in the form
    // inhibitors() builds.
    const QString held = QStringLiteral("sleep Nimbral Closing purifier connections delay");
    ASSERT_TRUE(test::waitUntil([&] { return inhibitors() == QStringList{held}; }));

    prepareForSleep(true);
    // The signal reaches the manager asynchronously over the bus, so the test waits for sleeping()
    // to turn true.
    ASSERT_TRUE(test::waitUntil([&] { return manager->sleeping(); }));
    EXPECT_FALSE(manager->session("L")->snapshot().connected);
    EXPECT_TRUE(manager->session("L")->wantsConnection());
    EXPECT_FALSE(manager->session("M")->wantsConnection());
    // Once sessions are closed, the delay lock is released so the system may suspend.
    ASSERT_TRUE(test::waitUntil([&] { return inhibitors().isEmpty(); }));

    // Nothing connects while asleep.
    const int before = connects();
    // A new address, reconcile() and restartSessions() must all leave the connect count unchanged
    // while asleep.
    services.browser().resolve("438K_L", "10.0.0.9");
    manager->reconcile();
    manager->restartSessions();
    EXPECT_EQ(connects(), before);

    prepareForSleep(false);
    ASSERT_TRUE(test::waitUntil([&] { return !manager->sleeping(); }));
    // On wake, L connects once, at the address resolved while asleep. M, which the user
    // disconnected, is not reconnected.
    EXPECT_EQ(services.latest("L")->calls.connects, 1);
    EXPECT_EQ(services.latest("L")->calls.host, QStringLiteral("10.0.0.9"));
    EXPECT_EQ(services.latest("M")->calls.connects, 0);
    services.goLive("L");
    EXPECT_TRUE(manager->session("L")->snapshot().connected);
    // The delay lock is taken again after the session is live.
    ASSERT_TRUE(test::waitUntil([&] { return inhibitors() == QStringList{held}; }));

    // Stopping lets go of the delay.
    manager->stop();
    ASSERT_TRUE(test::waitUntil([&] { return inhibitors().isEmpty(); }));
}

// The signal counts only from logind itself: anyone on the bus can emit one.
TEST_F(SleepMonitorPeerTest, APrepareForSleepFromAnotherSenderIsIgnored) {
    startWithLogind({purifier("L")});
    services.browser().resolve("438K_L", "10.0.0.1");
    services.goLive("L");
    ASSERT_TRUE(test::waitUntil([&] { return inhibitors().size() == 1; }));

    QProcess gdbus;
    gdbus.setProcessChannelMode(QProcess::MergedChannels);
    // gdbus emits the same signal on the same path from its own connection, so the sender is not
    // the owner of logind's name.
    gdbus.start(QStringLiteral("gdbus"), {"emit", "--session", "--object-path", kPath, "--signal",
                                          kManager + QStringLiteral(".PrepareForSleep"), "true"});
    ASSERT_TRUE(gdbus.waitForFinished(10'000));
    ASSERT_EQ(gdbus.exitCode(), 0) << gdbus.readAll().toStdString();
    // A round trip through the bus after gdbus is done: a signal routed to us would arrive
    // before its reply.
    inhibitors();
    // A predicate that is never true makes waitUntil spin the event loop for 0.3 seconds, giving
    // any stray signal time to arrive.
    test::waitUntil([] { return false; }, 0.3);
    EXPECT_FALSE(manager->sleeping());
    EXPECT_TRUE(manager->session("L")->snapshot().connected);
}

// Without logind on the bus nothing happens at all, and nothing fails.
TEST(LogindAbsentPeerTest, SleepMonitorStaysQuiet) {
    // A fresh bus on which nothing owns the login1 name.
    test::usePrivateSessionBus();
    LogindSleepMonitor monitor(QDBusConnection::sessionBus());
    int events = 0;
    monitor.onSleep = [&] {
        ++events;
    };
    monitor.onWake = [&] {
        ++events;
    };
    monitor.start();
    test::waitUntil([] { return false; }, 0.3);
    // readyToSleep() and stop() are called with no sleep in progress, and neither may trigger a
    // callback.
    monitor.readyToSleep();
    monitor.stop();
    EXPECT_EQ(events, 0);
}

} // namespace
} // namespace nimbral
