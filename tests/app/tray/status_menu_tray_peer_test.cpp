/*
 * Runs the tray menu in a child copy of this test binary on an Xvfb display, and checks from the
 * parent, acting as a tray host, that the menu is published over D-Bus and rebuilt when it opens.
 * The parent fixture starts a mock StatusNotifierWatcher and an X server, then starts the child
 * with a gtest filter that selects only StatusMenuTrayChild. It waits for the child to register
 * its item, then calls dbusmenu's AboutToShow and GetLayout on the item's /MenuBar and reads the
 * labels. The child serves the menu until TearDown creates the stop file.
 */
#include "app/windows/tray/status_menu.h"

#include "tests/support/dbus_mock.h"
#include "tests/support/qt_printers.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/x_display.h"
#include "tests/support/wait_until.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QFile>
#include <QMenu>
#include <QProcess>
#include <QSystemTrayIcon>
#include <QTimer>

#include <gtest/gtest.h>

#include <optional>

namespace nimbral {
namespace {

using test::DBusMock;
using test::waitUntil;

// The child process: a tray menu on a real X display, served to a tray host over D-Bus.
// Runs only when the peer test below starts it.
TEST(StatusMenuTrayChild, ServesTheMenuUntilTold) {
    // The variable both marks the process as the child and names the stop file, so in an ordinary
    // run it is empty and the test skips.
    const QString stopFile = qEnvironmentVariable("NIMBRAL_TRAY_CHILD");
    if (stopFile.isEmpty()) {
        GTEST_SKIP() << "started by StatusMenuTrayPeerTest only";
    }
    StatusMenu menu;
    int builds = 0;
    menu.snapshots = [&] {
        ++builds;
        DeviceSnapshot snapshot(QStringLiteral("S1"), QStringLiteral("Office"));
        snapshot.connected = true;
        snapshot.state = {{QStringLiteral("fpwr"), QStringLiteral("ON")}};
        snapshot.stateAt = 4e9; // far ahead: fresh for the life of this test
        return QList<DeviceSnapshot>{snapshot};
    };
    // The mock watcher reports a registered host, which is what lets the child see a tray as
    // available.
    ASSERT_TRUE(QSystemTrayIcon::isSystemTrayAvailable());
    // The child stays alive, serving the menu, until the parent's TearDown creates the stop file,
    // with a limit of 60.
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(stopFile); }, 60));
    // builds counts calls to the snapshots closure, so at least one call shows the menu was built
    // while the child ran.
    EXPECT_GE(builds, 1);
}

// Labels of a dbusmenu layout (ia{sv}av), depth first.
void collectLabels(const QDBusArgument& item, QStringList& labels) {
    // Each node is a structure of an id, a property map and an array of variants, and each variant
    // wraps another such node. The begin and end calls must pair in this order, or the reader
    // loses its place in the layout. A node without a "label" property adds no line, but its
    // children are still read.
    int id = 0;
    QVariantMap properties;
    item.beginStructure();
    item >> id >> properties;
    if (properties.contains(QStringLiteral("label"))) {
        labels << properties.value(QStringLiteral("label")).toString();
    }
    item.beginArray();
    while (!item.atEnd()) {
        QDBusVariant child;
        item >> child;
        collectLabels(child.variant().value<QDBusArgument>(), labels);
    }
    item.endArray();
    item.endStructure();
}

class StatusMenuTrayPeerTest : public ::testing::Test {
protected:
    // Creating the empty stop file ends the child's wait. The child then gets 20 seconds to exit
    // before it is killed, and a child that never started or has already exited is skipped.
    void TearDown() override {
        QFile(scratch.file(QStringLiteral("stop"))).open(QIODevice::WriteOnly);
        if (child.state() != QProcess::NotRunning && !child.waitForFinished(20000)) {
            child.kill();
            child.waitForFinished(5000);
        }
    }

    // TearDown runs before these members are destroyed, so the child is stopped while the watcher
    // and the X server still exist.
    test::ScratchDir scratch;
    DBusMock watcher{QString(), QStringLiteral("org.kde.StatusNotifierWatcher"),
                     QStringLiteral("/StatusNotifierWatcher")};
    test::XDisplay xvfb;
    QProcess child;
};

TEST_F(StatusMenuTrayPeerTest, ATrayHostGetsTheMenuRebuiltWhenItOpens) {
    ASSERT_TRUE(watcher.start());
    const QString interface = QStringLiteral("org.kde.StatusNotifierWatcher");
    watcher.addProperty(interface, QStringLiteral("IsStatusNotifierHostRegistered"), true);
    watcher.addProperty(interface, QStringLiteral("ProtocolVersion"), 0);
    watcher.addProperty(interface, QStringLiteral("RegisteredStatusNotifierItems"), QStringList());
    watcher.addMethod(interface, QStringLiteral("RegisterStatusNotifierItem"), QStringLiteral("s"),
                      QString(), QString());
    watcher.addMethod(interface, QStringLiteral("RegisterStatusNotifierHost"), QStringLiteral("s"),
                      QString(), QString());
    const std::optional<QString> display = xvfb.start();
    ASSERT_TRUE(display) << "Xvfb did not start";

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), *display);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("NIMBRAL_TRAY_CHILD"), scratch.file(QStringLiteral("stop")));
    environment.remove(QStringLiteral("XDG_CURRENT_DESKTOP"));
    child.setProcessEnvironment(environment);
    // Forwarded channels put the child's test output into this test's own log.
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    // The same executable is started again, filtered to the child test, so parent and child share
    // one build of StatusMenu.
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=StatusMenuTrayChild.*")});
    ASSERT_TRUE(child.waitForStarted(10000));

    QString item;
    // The wait also ends if the child exits, so a crashed child fails here quickly instead of
    // waiting out the full limit.
    ASSERT_TRUE(waitUntil([&] {
        const auto calls = watcher.calls(QStringLiteral("RegisterStatusNotifierItem"));
        if (!calls.isEmpty()) {
            item = calls.first().arguments.value(0).toString();
        }
        return !item.isEmpty() || child.state() == QProcess::NotRunning;
    })) << "the tray icon never registered";
    ASSERT_FALSE(item.isEmpty());
    // Qt registers the item by its bus name, or by its object path on the caller's name.
    const QString service = item.startsWith(QLatin1Char('/')) ? QString() : item;
    // A registration given only as a path leaves service empty, and this assertion then prints the
    // registered text.
    ASSERT_FALSE(service.isEmpty()) << item.toStdString();

    const QString menuInterface = QStringLiteral("com.canonical.dbusmenu");
    QDBusMessage open = QDBusMessage::createMethodCall(
        service, QStringLiteral("/MenuBar"), menuInterface, QStringLiteral("AboutToShow"));
    // Id 0 is the menu's root, so this opens the whole menu and should trigger a rebuild in the
    // child.
    open.setArguments({0});
    const QDBusMessage opened = QDBusConnection::sessionBus().call(open, QDBus::Block, 10000);
    ASSERT_NE(opened.type(), QDBusMessage::ErrorMessage) << opened.errorMessage().toStdString();

    QStringList labels;
    ASSERT_TRUE(waitUntil([&] {
        QDBusMessage layout = QDBusMessage::createMethodCall(
            service, QStringLiteral("/MenuBar"), menuInterface, QStringLiteral("GetLayout"));
        // The arguments ask for the root, every depth (-1) and all properties. The reply carries a
        // revision and the layout, hence the check for two arguments and the read of the second.
        layout.setArguments({0, -1, QStringList()});
        const QDBusMessage reply = QDBusConnection::sessionBus().call(layout, QDBus::Block, 10000);
        labels.clear();
        if (reply.type() == QDBusMessage::ReplyMessage && reply.arguments().size() == 2) {
            collectLabels(reply.arguments().at(1).value<QDBusArgument>(), labels);
        }
        // Polling continues until the rebuilt menu shows the control for a powered-on purifier,
        // since the child reports fpwr ON.
        return labels.contains(QStringLiteral("Turn Power Off"));
    })) << labels.join(QStringLiteral(" | ")).toStdString();
    // The picker's title, the purifier's name, comes first in depth-first order.
    EXPECT_EQ(labels.first(), QStringLiteral("Office"));
    EXPECT_TRUE(labels.contains(QStringLiteral("Quit Nimbral")));
}

} // namespace
} // namespace nimbral
