/*
 * Checks that NimbralNotifications posts one alert for each low filter reading and records each
 * send in UserDefaults under "airAlertLastSent". It also checks that this record stops repeats
 * across a restart, and that reset clears the record and closes what was posted. The first fixture
 * gives the notifier a FakeNotificationServer that logs posts, close-alls and clicks into the
 * shared `calls`. The peer fixture instead drives DBusNotificationServer against a mocked
 * freedesktop notification daemon. Whenever a test writes the ini file directly, it builds a new
 * UserDefaults and then a new notifier, so the notifier reads the planted values.
 */
#include "app/coordinator/notifications/nimbral_notifications.h"
#include "tests/support/test_now.h"

#include "app/coordinator/notifications/dbus_notification_server.h"
#include "app/coordinator/settings/user_defaults.h"
#include "core/model/device_snapshot.h"
#include "core/util/dates.h"
#include "tests/support/dbus_mock.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_notification_server.h"
#include "tests/support/qt_printers.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/wait_until.h"

#include <QDBusArgument>
#include <QJsonDocument>
#include <QSettings>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace nimbral {
namespace {

using test::DBusMock;
using test::FakeNotificationServer;
using test::waitUntil;

using test::kNow;

// A connected purifier whose HEPA and carbon filters both report little life left.
DeviceSnapshot worn(const QString& id = QStringLiteral("NK6-EU-AAA0001A")) {
    // The default serial is also the key prefix of the written record, as in
    // "NK6-EU-AAA0001A:hflr". The value "0005" shows up in the HEPA body as "5% remaining filter
    // life".
    DeviceSnapshot snapshot(id, QStringLiteral("Office"));
    snapshot.connected = true;
    snapshot.state = {{QStringLiteral("hflr"), QStringLiteral("0005")},
                      {QStringLiteral("cflr"), QStringLiteral("0003")}};
    snapshot.stateObservedAt = {{QStringLiteral("hflr"), kNow}, {QStringLiteral("cflr"), kNow}};
    snapshot.stateAt = kNow;
    return snapshot;
}

// Turns on filter alerts only and switches quiet hours off, so the posts depend only on the
// readings and the remembered sends.
AirAlertSettings filtersOn() {
    AirAlertSettings settings;
    settings.filters = true;
    settings.quietHours = false;
    return settings;
}

class NimbralNotificationsTest : public ::testing::Test {
protected:
    // The settings file lives in the test's own scratch folder, so no test sees another test's
    // file.
    QString file() const { return scratch.file(QStringLiteral("defaults.ini")); }

    // `available` is passed to the fake server and decides what requestPermission answers. Tests
    // call this again after replacing `defaults`, so no notifier is left using a replaced
    // UserDefaults.
    std::unique_ptr<NimbralNotifications> make(bool available = true) {
        return std::make_unique<NimbralNotifications>(
            *defaults, std::make_unique<FakeNotificationServer>(calls, available), Calendar::utc());
    }

    // What another reader of the same file finds.
    QVariant stored(const char* key) {
        // Flushes pending writes so that the separate QSettings below reads what the notifier
        // wrote.
        defaults->sync();
        return QSettings(file(), QSettings::IniFormat).value(QLatin1String(key));
    }

    // The installed clock starts at kNow, so every send is stamped with kNow until a test advances
    // the clock.
    test::InstalledFakeClock time{kNow};
    test::ScratchDir scratch;
    std::unique_ptr<UserDefaults> defaults = std::make_unique<UserDefaults>(file());
    FakeNotificationServer::Calls calls;
};

// Each case plants raw text and expects each stored value to be taken whole or replaced by
// defaults. The posts then show which record was used: with hflr sent 60 s ago, only cflr posts
// (1). When one date is not a number, the whole record is dropped and both filters post (2).
TEST_F(NimbralNotificationsTest, ReadsSettingsAndMemoryWholeOrNotAtAll) {
    AirAlertSettings custom;
    custom.particles = true;
    custom.threshold = 20.5;
    custom.quietStart = 23;
    const QString customText =
        QString::fromUtf8(QJsonDocument(custom.toJson()).toJson(QJsonDocument::Compact));
    // The HEPA alert went out a minute ago, so it is held back for a day when remembered.
    const QString recent = QString::number(toSeconds2001(kNow - 60), 'f', 1);
    struct Case {
        const char* name;
        QString settingsText;
        QString lastSentText;
        AirAlertSettings settings;
        // The expected number of posts once filter alerts are on and a worn "NK6" snapshot is
        // evaluated.
        qsizetype posts;
    };
    const QList<Case> cases{
        {"nothing stored", {}, {}, AirAlertSettings(), 2},
        {"stored values", customText,
         QStringLiteral(R"({"NK6:hflr":%1,"NK6:pm25":200})").arg(recent), custom, 1},
        {"settings missing a key, one date not a number", QStringLiteral(R"({"particles":true})"),
         QStringLiteral(R"({"NK6:hflr":%1,"NK6:pm25":"yesterday"})").arg(recent),
         AirAlertSettings(), 2},
        {"neither is a JSON object", QStringLiteral("not json"), QStringLiteral("[1,2]"),
         AirAlertSettings(), 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            // Scoped so that this QSettings writes the file when it closes, before the new
            // UserDefaults below reads it.
            QSettings raw(file(), QSettings::IniFormat);
            raw.clear();
            if (!c.settingsText.isEmpty()) {
                raw.setValue(QStringLiteral("airAlertSettings"), c.settingsText);
            }
            if (!c.lastSentText.isEmpty()) {
                raw.setValue(QStringLiteral("airAlertLastSent"), c.lastSentText);
            }
        }
        defaults = std::make_unique<UserDefaults>(file());
        calls.posts.clear();
        auto notifications = make();
        EXPECT_EQ(notifications->settings(), c.settings);
        // Runs after the settings check, so the post count reflects only the remembered sends and
        // not the loaded settings.
        notifications->setSettings(filtersOn());
        notifications->evaluate(worn(QStringLiteral("NK6")));
        EXPECT_EQ(calls.posts.size(), c.posts);
    }
}

TEST_F(NimbralNotificationsTest, PostsEachDueAlertAndRemembersItAcrossARestart) {
    auto notifications = make();
    notifications->setSettings(filtersOn());
    notifications->saveSettings();
    notifications->evaluate(worn());
    // The two alerts come in a fixed order: the HEPA alert first, then the carbon alert.
    ASSERT_EQ(calls.posts.size(), 2);
    EXPECT_EQ(calls.posts[0].first, QStringLiteral("Check your HEPA filter"));
    EXPECT_EQ(calls.posts[1].first, QStringLiteral("Check your Carbon filter"));
    const QVariant written = stored("airAlertLastSent");
    // The keys come out sorted, so cflr comes before hflr. Both carry the same kNow timestamp,
    // printed with 17 significant digits.
    EXPECT_EQ(written.toString(),
              QStringLiteral(R"({"NK6-EU-AAA0001A:cflr":%1,"NK6-EU-AAA0001A:hflr":%1})")
                  .arg(toSeconds2001(kNow), 0, 'g', 17));

    // No alert due: nothing posted, nothing written.
    QSettings(file(), QSettings::IniFormat)
        .setValue(QStringLiteral("airAlertLastSent"), QStringLiteral("marker"));
    // The record now holds "marker", which is not JSON, yet the settings saved at the start of the
    // test still load as filtersOn.
    defaults = std::make_unique<UserDefaults>(file());
    notifications = make();
    EXPECT_EQ(notifications->settings(), filtersOn());
    // Puts the real record back and rebuilds both objects, which stands in for a restart.
    QSettings(file(), QSettings::IniFormat).setValue(QStringLiteral("airAlertLastSent"), written);
    defaults = std::make_unique<UserDefaults>(file());
    notifications = make();
    // One hour later, with fresh readings: still inside the one-day hold, so neither filter alerts
    // again.
    time.clock.advance(3600);
    DeviceSnapshot later = worn();
    later.stateAt = kNow + 3600;
    later.stateObservedAt = {{QStringLiteral("hflr"), kNow + 3600},
                             {QStringLiteral("cflr"), kNow + 3600}};
    notifications->evaluate(later);
    EXPECT_EQ(calls.posts.size(), 2) << "a restart does not repeat a filter alert within a day";
    // When nothing is posted, the record on disk stays byte for byte the same.
    EXPECT_EQ(stored("airAlertLastSent"), written);

    // Forgetting the pairing forgets the memory and closes what was posted.
    notifications->reset();
    // Reset sends one close-all to the server and deletes the stored record.
    EXPECT_EQ(calls.closeAlls, 1);
    EXPECT_FALSE(stored("airAlertLastSent").isValid());
    notifications->evaluate(later);
    // Two more posts, for four in all. Without the record, both filters count as never sent.
    EXPECT_EQ(calls.posts.size(), 4) << "after a reset the next low reading alerts at once";
    EXPECT_EQ(notifications->settings(), filtersOn()) << "the settings stay";
}

// A click opens the window whether or not the service is available. The permission answer simply
// follows availability.
TEST_F(NimbralNotificationsTest, AClickOpensTheWindowAndPermissionFollowsTheService) {
    for (const bool available : {true, false}) {
        auto server = std::make_unique<FakeNotificationServer>(calls, available);
        FakeNotificationServer* fake = server.get();
        NimbralNotifications notifications(*defaults, std::move(server), Calendar::utc());
        int opened = 0;
        notifications.open = [&] {
            ++opened;
        };
        fake->click();
        EXPECT_EQ(opened, 1);

        std::optional<bool> granted;
        notifications.requestPermission([&](bool answer) { granted = answer; });
        // The answer arrives through the callback, possibly later, so the test waits for it.
        ASSERT_TRUE(waitUntil([&] { return granted.has_value(); }));
        EXPECT_EQ(*granted, available);
    }
}

// The same against a notification service on the bus.
class NimbralNotificationsPeerTest : public NimbralNotificationsTest {
protected:
    // The mock daemon has to be running before the server is built. An assert failure here stops
    // the test before its body runs.
    void SetUp() override {
        ASSERT_TRUE(daemon.start());
        auto server = std::make_unique<DBusNotificationServer>();
        dbus = server.get();
        notifications =
            std::make_unique<NimbralNotifications>(*defaults, std::move(server), Calendar::utc());
        notifications->open = [this] {
            ++opened;
        };
        notifications->setSettings(filtersOn());
    }

    DBusMock daemon{QStringLiteral("notification_daemon"),
                    QStringLiteral("org.freedesktop.Notifications"),
                    QStringLiteral("/org/freedesktop/Notifications")};
    // Points into the server that `notifications` owns, so it is valid only while `notifications`
    // exists.
    DBusNotificationServer* dbus = nullptr;
    std::unique_ptr<NimbralNotifications> notifications;
    int opened = 0;
};

TEST_F(NimbralNotificationsPeerTest, TwoAlertsAreTwoNotificationsClosedOnResetAndClickable) {
    notifications->evaluate(worn());
    // Waits until the server has recorded the ids 1 and 2 as posted.
    ASSERT_TRUE(waitUntil([&] { return dbus->isPosted(1) && dbus->isPosted(2); }));
    const QList<DBusMock::Call> notifies = daemon.calls(QStringLiteral("Notify"));
    ASSERT_EQ(notifies.size(), 2);
    // Notify arguments follow the freedesktop order: index 3 is the summary and index 4 is the
    // body.
    EXPECT_EQ(notifies[0].arguments.value(3).toString(), QStringLiteral("Check your HEPA filter"));
    EXPECT_EQ(notifies[0].arguments.value(4).toString(),
              QStringLiteral("Your purifier reports 5% remaining filter life. Check MyDyson for "
                             "replacement instructions."));
    EXPECT_EQ(notifies[1].arguments.value(3).toString(),
              QStringLiteral("Check your Carbon filter"));
    EXPECT_EQ(defaults->airAlertLastSent().size(), 2);

    // A "default" action on notification 2 is a click, and it must reach the `open` callback.
    daemon.emitSignal(QStringLiteral("org.freedesktop.Notifications"),
                      QStringLiteral("ActionInvoked"), QStringLiteral("us"),
                      {2u, QStringLiteral("default")});
    ASSERT_TRUE(waitUntil([&] { return opened == 1; }));

    notifications->reset();
    // Reset closes each posted notification on its own, so the test waits for two
    // CloseNotification calls.
    ASSERT_TRUE(
        waitUntil([&] { return daemon.calls(QStringLiteral("CloseNotification")).size() == 2; }));
    EXPECT_TRUE(defaults->airAlertLastSent().isEmpty());
}

// With the daemon stopped, permission is refused. Evaluating still writes both filter sends to the
// record.
TEST_F(NimbralNotificationsPeerTest, WithoutAServiceNothingIsShownButTheMemoryIsKept) {
    daemon.stop();
    std::optional<bool> granted;
    notifications->requestPermission([&](bool answer) { granted = answer; });
    ASSERT_TRUE(waitUntil([&] { return granted.has_value(); }));
    EXPECT_FALSE(*granted);
    notifications->evaluate(worn());
    EXPECT_EQ(defaults->airAlertLastSent().size(), 2);
}

TEST_F(NimbralNotificationsPeerTest, PostingTwoAlertsNeverWaitsForTheService) {
    // The service answers only once the test lets it: a post that waited for it would not
    // come back before then, however quick or slow the machine.
    test::ScratchDir scratch;
    // The held Notify method answers only once this file exists.
    const QString release = scratch.file(QStringLiteral("release"));
    // Replaces Notify with a handler that returns id 11, and only after release.
    daemon.addMethod(QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"),
                     QStringLiteral("susssasa{sv}i"), QStringLiteral("u"),
                     test::heldUntilFileExists(release, QStringLiteral("ret = 11")));
    // A first post warms up Qt's D-Bus marshalling, as any earlier notification would.
    dbus->post(QStringLiteral("warm-up"), QStringLiteral("body"));
    notifications->evaluate(worn());
    // Id 11 can only be recorded once the held answer arrives, so if it is missing, evaluate came
    // back before the service replied.
    EXPECT_FALSE(dbus->isPosted(11)) << "posting must not wait for the service";
    // A post that had waited would have given up on the answer it now gets.
    test::releaseHeldMethods(release);
    // Three calls: the warm-up post plus the two filter alerts.
    ASSERT_TRUE(waitUntil([&] { return daemon.calls(QStringLiteral("Notify")).size() == 3; }, 30));
    EXPECT_TRUE(waitUntil([&] { return dbus->isPosted(11); }, 30));
}

} // namespace
} // namespace nimbral
