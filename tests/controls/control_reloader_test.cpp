/*
 * Tests ControlReloader on a private session bus, with a ReloadListener on the bus's own
 * connection and the reloader on a second, named connection, as another process would send. Each
 * successful reload is seen as one signal whose list holds the batch's kinds in the order given.
 * reloadAllControls sends the five control kinds in a fixed order. An empty batch, or a connection
 * that never reached a bus, makes the calls return false.
 */
#include "controls/control_reloader.h"

#include "controls/desktop_names.h"
#include "tests/support/private_bus.h"
#include "tests/controls/reload_listener.h"

#include <gtest/gtest.h>

namespace nimbral::test {
namespace {

TEST(ControlReloaderPeerTest, EachReloadIsOneSignalNamingItsKinds) {
    PrivateBus bus;
    ASSERT_TRUE(bus.running());
    ReloadListener listener(bus.connection());
    ASSERT_TRUE(listener.listening());

    // A second connection sends, as the app or a set command does from its own process.
    const QDBusConnection sender =
        QDBusConnection::connectToBus(bus.address(), QStringLiteral("reloader-sender"));
    const ControlReloader reloader(sender);
    // The listener later gets exactly two signals, so this call must have sent none at all.
    EXPECT_FALSE(reloader.reload({})); // an empty batch sends nothing
    EXPECT_TRUE(reloader.reload({QStringLiteral("nimbral.auto"), QStringLiteral("nimbral.pm25")}));
    EXPECT_TRUE(reloader.reloadAllControls());

    // Two signals are expected, in sending order: the batch as given, then the full list of kinds.
    ASSERT_TRUE(listener.waitFor(2));
    EXPECT_EQ(listener.received().value(0),
              (QStringList{QStringLiteral("nimbral.auto"), QStringLiteral("nimbral.pm25")}));
    EXPECT_EQ(listener.received().value(1),
              (QStringList{QStringLiteral("nimbral.power"), QStringLiteral("nimbral.auto"),
                           QStringLiteral("nimbral.pm25"), QStringLiteral("nimbral.humidity"),
                           QStringLiteral("nimbral.open")}));
    // The connection was opened under a name, so it is closed by that name; this frees the name
    // for later connects.
    QDBusConnection::disconnectFromBus(QStringLiteral("reloader-sender"));
}

TEST(ControlReloaderTest, WithoutABusNothingIsSent) {
    const QDBusConnection nowhere = QDBusConnection::connectToBus(
        QStringLiteral("unix:path=/nonexistent/nimbral-bus"), QStringLiteral("reloader-nowhere"));
    // No bus listens at this path, so the connection never comes up and both calls below must
    // return false.
    ASSERT_FALSE(nowhere.isConnected());
    const ControlReloader reloader(nowhere);
    EXPECT_FALSE(reloader.reload({QStringLiteral("nimbral.power")}));
    EXPECT_FALSE(reloader.reloadAllControls());
    QDBusConnection::disconnectFromBus(QStringLiteral("reloader-nowhere"));
}

} // namespace
} // namespace nimbral::test
