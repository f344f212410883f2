/*
 * Tests the D-Bus notification server against a mocked freedesktop notification daemon on the
 * session bus. SetUp starts the mock and counts each click the server accepts. Each test posts,
 * closes or probes, then waits on the event loop for the asynchronous replies before checking the
 * calls the mock recorded. The tests cover the Notify argument layout, closing on reset (including
 * a post whose id arrives late), ignoring clicks that come from other senders or name unknown ids,
 * forgetting ids when the service restarts, probing for availability, and posting without
 * blocking.
 */
#include "app/coordinator/notifications/dbus_notification_server.h"

#include "tests/support/dbus_mock.h"
#include "tests/support/qt_printers.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/wait_until.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QElapsedTimer>
#include <QProcess>
#include <QVariantMap>

#include <gtest/gtest.h>

#include <optional>

namespace nimbral {
namespace {

using test::DBusMock;
using test::waitUntil;

// Shared by the mock, the signals it emits and the methods the tests add.
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");

// Each fixture builds its own mock, so the posted ids start again at 1 in every test.
DBusMock notificationDaemon() {
    return DBusMock(QStringLiteral("notification_daemon"), kInterface,
                    QStringLiteral("/org/freedesktop/Notifications"));
}

class DBusNotificationServerPeerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Posting needs the service on the bus, so a failed start stops the test here.
        ASSERT_TRUE(daemon.start());
        // Counts only the clicks that the server passed on, so tests can check that forged or
        // stale clicks are dropped.
        server.onActivated = [this] {
            ++activations;
        };
    }

    // Posts and waits until the service has answered with the id.
    void postAndWait(const QString& title, quint32 expectedId) {
        server.post(title, QStringLiteral("body"));
        ASSERT_TRUE(waitUntil([&] { return server.isPosted(expectedId); }));
    }

    // Sorted, because the order in which the server sends its CloseNotification calls is not part
    // of what is checked.
    QList<quint32> closedIds() {
        QList<quint32> ids;
        for (const DBusMock::Call& call : daemon.calls(QStringLiteral("CloseNotification"))) {
            ids << call.arguments.value(0).toUInt();
        }
        std::sort(ids.begin(), ids.end());
        return ids;
    }

    DBusMock daemon = notificationDaemon();
    DBusNotificationServer server;
    int activations = 0;
};

TEST_F(DBusNotificationServerPeerTest, PostsEachNotificationForTheAppAndClosesThemOnReset) {
    server.post(QStringLiteral("PM2.5 is high in Office"),
                QStringLiteral("42 µg/m³ for 10 minutes."));
    server.post(QStringLiteral("Replace the HEPA filter"), QStringLiteral("Office: 9 % left."));
    // The test relies on the mock numbering posts 1 and 2 in the order they were sent.
    ASSERT_TRUE(waitUntil([&] { return server.isPosted(1) && server.isPosted(2); }));

    const QList<DBusMock::Call> notifies = daemon.calls(QStringLiteral("Notify"));
    ASSERT_EQ(notifies.size(), 2);
    const QStringList titles{QStringLiteral("PM2.5 is high in Office"),
                             QStringLiteral("Replace the HEPA filter")};
    const QStringList bodies{QStringLiteral("42 µg/m³ for 10 minutes."),
                             QStringLiteral("Office: 9 % left.")};
    for (int i = 0; i < 2; ++i) {
        const QVariantList& args = notifies[i].arguments;
        // Notify takes app name, replaces-id, icon, summary, body, actions, hints and timeout. A
        // replaces-id of 0 asks for a new notification rather than an update.
        ASSERT_EQ(args.size(), 8);
        EXPECT_EQ(args[0].toString(), QStringLiteral("Nimbral"));
        EXPECT_EQ(args[1].toUInt(), 0u);
        EXPECT_EQ(args[2].toString(), QStringLiteral("fr.tessory.nimbral")) << "the app's icon";
        EXPECT_EQ(args[3].toString(), titles[i]);
        EXPECT_EQ(args[4].toString(), bodies[i]);
        // The "default" action is the click on the notification itself, labelled "Open Nimbral".
        EXPECT_EQ(qdbus_cast<QStringList>(args[5]),
                  (QStringList{QStringLiteral("default"), QStringLiteral("Open Nimbral")}));
        const auto hints = qdbus_cast<QVariantMap>(args[6]);
        EXPECT_EQ(hints.keys(),
                  (QStringList{QStringLiteral("desktop-entry"), QStringLiteral("sound-name")}));
        EXPECT_EQ(hints.value(QStringLiteral("desktop-entry")).toString(),
                  QStringLiteral("fr.tessory.nimbral"));
        // The default alert sound of the freedesktop sound theme.
        EXPECT_EQ(hints.value(QStringLiteral("sound-name")).toString(),
                  QStringLiteral("message-new-instant"));
        // A timeout of -1 leaves the expiry to the service.
        EXPECT_EQ(args[7].toInt(), -1);
    }

    // Reset sends one CloseNotification for each id still posted, here 1 and 2.
    server.closePosted();
    ASSERT_TRUE(waitUntil([&] { return closedIds().size() == 2; }));
    EXPECT_EQ(closedIds(), (QList<quint32>{1, 2}));
    EXPECT_FALSE(server.isPosted(1));
}

TEST_F(DBusNotificationServerPeerTest, ClosedNotificationsAreForgottenAndLatePostsClosedOnReset) {
    postAndWait(QStringLiteral("one"), 1);
    postAndWait(QStringLiteral("two"), 2);
    // The "uu" pair means id 1 was closed for reason 2. Only id 1 goes, so the later reset closes
    // 2 but not 1.
    daemon.emitSignal(kInterface, QStringLiteral("NotificationClosed"), QStringLiteral("uu"),
                      {1u, 2u});
    ASSERT_TRUE(waitUntil([&] { return !server.isPosted(1); }));

    // A post still waiting for its id when the reset comes is closed once the id arrives.
    daemon.addMethod(kInterface, QStringLiteral("Notify"), QStringLiteral("susssasa{sv}i"),
                     QStringLiteral("u"), QStringLiteral("import time; time.sleep(0.5); ret = 9"));
    // The replaced Notify answers after half a second, so the reset in the next line comes before
    // id 9 is known. The expected {2, 9} shows that the pending post is still closed once its
    // reply arrives.
    server.post(QStringLiteral("three"), QStringLiteral("body"));
    server.closePosted();
    ASSERT_TRUE(waitUntil([&] { return closedIds().size() == 2; }));
    EXPECT_EQ(closedIds(), (QList<quint32>{2, 9}));
    // After closing it, the server holds no trace of the late id.
    EXPECT_FALSE(server.isPosted(9));
}

TEST_F(DBusNotificationServerPeerTest, OnlyTheServiceItselfCanReportAClickOnOurNotification) {
    postAndWait(QStringLiteral("one"), 1);

    // Another id, then anyone else on the bus naming our id: nothing.
    daemon.emitSignal(kInterface, QStringLiteral("ActionInvoked"), QStringLiteral("us"),
                      {7u, QStringLiteral("default")});
    // gdbus sends the same ActionInvoked for our id 1 from its own connection. The server must
    // reject it because the sender is not the service.
    QProcess forger;
    forger.start(QStringLiteral("gdbus"),
                 {QStringLiteral("emit"), QStringLiteral("--session"),
                  QStringLiteral("--object-path"), QStringLiteral("/org/freedesktop/Notifications"),
                  QStringLiteral("--signal"),
                  QStringLiteral("org.freedesktop.Notifications.ActionInvoked"),
                  QStringLiteral("1"), QStringLiteral("'default'")});
    ASSERT_TRUE(forger.waitForFinished(10000));
    ASSERT_EQ(forger.exitCode(), 0) << forger.readAllStandardError().toStdString();
    // The service's own report, for any action key, comes after both and does count.
    daemon.emitSignal(kInterface, QStringLiteral("ActionInvoked"), QStringLiteral("us"),
                      {1u, QStringLiteral("some-other-key")});
    // Waits for the service's own report, then lingers 0.2 s so that any wrongly counted earlier
    // signal would also show up.
    ASSERT_TRUE(waitUntil([&] { return activations > 0; }));
    waitUntil([] { return false; }, 0.2);
    EXPECT_EQ(activations, 1);
}

TEST_F(DBusNotificationServerPeerTest, ANewServiceKnowsNoneOfTheOldIds) {
    postAndWait(QStringLiteral("one"), 1);
    // Losing the service empties the server's set of posted ids.
    daemon.stop();
    ASSERT_TRUE(waitUntil([&] { return !server.isPosted(1); }));
    ASSERT_TRUE(daemon.start());
    // The restarted mock reports a click on id 1, an id it never issued, so it must not count.
    daemon.emitSignal(kInterface, QStringLiteral("ActionInvoked"), QStringLiteral("us"),
                      {1u, QStringLiteral("default")});
    waitUntil([] { return false; }, 0.3);
    EXPECT_EQ(activations, 0);
}

TEST_F(DBusNotificationServerPeerTest, AvailableOnlyWhileAServiceAnswers) {
    std::optional<bool> answer;
    server.probe([&](bool available) { answer = available; });
    // probe answers only through its callback, later, on the event loop.
    EXPECT_FALSE(answer) << "never answers from inside the call";
    ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }));
    EXPECT_TRUE(*answer);

    daemon.stop();
    answer.reset();
    server.probe([&](bool available) { answer = available; });
    ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }));
    EXPECT_FALSE(*answer);

    // Without any bus.
    DBusNotificationServer busless(QDBusConnection(QStringLiteral("no-such-connection")), nullptr);
    answer.reset();
    busless.probe([&](bool available) { answer = available; });
    EXPECT_FALSE(answer);
    ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }));
    EXPECT_FALSE(*answer);
    busless.post(QStringLiteral("nowhere"), QStringLiteral("body")); // harmless
    busless.closePosted();
}

TEST_F(DBusNotificationServerPeerTest, ASilentServiceCountsAsUnavailable) {
    // The probe's GetServerInformation call now stalls for a minute, so only a reply timeout can
    // end the probe.
    daemon.addMethod(kInterface, QStringLiteral("GetServerInformation"), QString(),
                     QStringLiteral("ssss"),
                     QStringLiteral("import time; time.sleep(60); ret = ('a', 'b', 'c', '1.2')"));
    QElapsedTimer waited;
    waited.start();
    std::optional<bool> answer;
    server.probe([&](bool available) { answer = available; });
    ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }, 30));
    EXPECT_FALSE(*answer);
    // Qt's reply timer is coarse: a few percent early or late.
    EXPECT_GE(waited.elapsed(), 4500);
    // These bounds expect the probe to give up after roughly five seconds, well before the stalled
    // call returns.
    EXPECT_LT(waited.elapsed(), 20000);
}

TEST_F(DBusNotificationServerPeerTest, PostingNeverWaitsForASlowService) {
    // The service answers only once the test lets it: a call that waited for it would not come
    // back before then, however quick or slow the machine.
    test::ScratchDir scratch;
    const QString release = scratch.file(QStringLiteral("release"));
    // Notify stays blocked until the release file exists, so a post that waited for its reply
    // could not return first.
    daemon.addMethod(kInterface, QStringLiteral("Notify"), QStringLiteral("susssasa{sv}i"),
                     QStringLiteral("u"),
                     test::heldUntilFileExists(release, QStringLiteral("ret = 5")));
    server.post(QStringLiteral("one"), QStringLiteral("body"));
    server.post(QStringLiteral("two"), QStringLiteral("body"));
    // Checked right after both posts have returned, while the service still holds both calls.
    EXPECT_FALSE(server.isPosted(5)) << "the calls must not wait for the service";
    // A call that had waited would have given up on the answer it now gets.
    test::releaseHeldMethods(release);
    // The mock answers 5 to both posts, so one id stands for both replies.
    ASSERT_TRUE(waitUntil([&] { return server.isPosted(5); }, 30));
}

} // namespace
} // namespace nimbral
