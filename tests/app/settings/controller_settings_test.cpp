/*
 * Tests the Controller's settings actions on a built main window with no bridge. Covered are the
 * settings and privacy windows, the MCP setup text on the clipboard, the system-controls and
 * update alerts, the autostart login item, alert settings that probe for a notification service,
 * per-purifier connection choices, and forgetting a pairing with everything stored for it.
 * ControllerSettingsGuiTest points the settings file, the data folder and XDG_CONFIG_HOME into a
 * scratch folder. It feeds the controller fake device services, a fake pairing store and a fake
 * notification server, whose recorded calls the tests read. make() can rebuild the controller over
 * the same files, so a case can store settings first and then see what a fresh controller picks
 * up.
 */
#include "app/controller/controller.h"
#include "tests/app/controller/controller_options.h"
#include "app/coordinator/autostart/autostart_entry.h"
#include "app/coordinator/presets/preset_runner.h"
#include "app/coordinator/settings/mcp_setup_text.h"
#include "app/coordinator/settings/user_defaults.h"
#include "app/windows/settings/nimbral_settings.h"
#include "tests/app/settings/alert_checks.h"
#include "tests/app/settings/scoped_env.h"
#include "tests/app/controller/fake_pairing_store.h"
#include "tests/app/dashboard/frame_screenshots.h"
#include "tests/support/dbus_mock.h"
#include "tests/support/fake_device_services.h"
#include "tests/support/fake_notification_server.h"
#include "tests/support/private_session_bus.h"
#include "tests/support/file_content.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/wait_until.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMainWindow>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>

#include <gtest/gtest.h>

namespace nimbral {
namespace {

using test::ScopedEnv;
using test::ScratchDir;

// A controller with its main window but nothing started: the settings actions need no
// bridge. Its files and settings go into the test's own folders; the device manager, the
// notification service and the keyring are fakes the test plays.
class ControllerSettingsGuiTest : public ::testing::Test {
protected:
    // The controller is built in the constructor, so subclasses' SetUp overrides run against an
    // existing controller and main window.
    ControllerSettingsGuiTest() { make(); }
    ~ControllerSettingsGuiTest() override {
        // Sessions hand their links to the event loop to delete; let that happen while the
        // fake services that record into them still exist.
        controller.reset();
        for (int i = 0; i < 3; ++i) {
            QApplication::processEvents();
        }
    }

    // `notificationsAvailable` plays the desktop's notification service; with nothing, the
    // controller talks to the real one on the session bus.
    void make(std::optional<bool> notificationsAvailable = true) {
        // The old controller goes first and its posted events run before a new one is built over
        // the same settings file and data folder.
        controller.reset();
        QApplication::processEvents();
        // services.take() hands each new controller the fake device services. notificationCalls
        // and pairing are shared, so their counts outlive a rebuild unless a test resets them.
        Controller::Options options = test::controllerOptions(
            scratch.file(QStringLiteral("nimbral.conf")), dataDirectory(),
            [this] { return services.take(); }, notificationCalls, pairing);
        // The program folder contains a space and an apostrophe, so the MCP and system-controls
        // texts show how helper paths next to the program are quoted.
        options.programFolder = QStringLiteral("/home/ann/Ann's apps/bin");
        // nullopt clears the factory, so the controller falls back to the real service. false
        // installs a fake that reports no service. true keeps whatever test::controllerOptions
        // set.
        if (!notificationsAvailable) {
            options.notificationServer = nullptr;
        } else if (!*notificationsAvailable) {
            options.notificationServer = [this] {
                return std::make_unique<test::FakeNotificationServer>(notificationCalls, false);
            };
        }
        controller = std::make_unique<Controller>(options);
        // buildWindow creates the main window that the alert tests search under, without starting
        // anything else.
        controller->buildWindow();
    }
    QString configHome() const { return scratch.file(QStringLiteral("config")); }
    QString dataDirectory() const { return scratch.file(QStringLiteral("data")); }
    template <typename T> QList<T*> windowChildren() const {
        // Only direct children of the main window count, so an alert parented to the settings
        // window is not found here.
        return controller->mainWindow()->findChildren<T*>(QString(), Qt::FindDirectChildrenOnly);
    }
    // The stored settings as a fresh reader of the settings file sees them.
    UserDefaults stored() const {
        return UserDefaults(scratch.file(QStringLiteral("nimbral.conf")));
    }

    ScratchDir scratch;
    ScopedEnv config{"XDG_CONFIG_HOME", QFile::encodeName(configHome())};
    test::FakeDeviceServices services;
    test::FakeNotificationServer::Calls notificationCalls;
    std::shared_ptr<test::FakePairingStore::State> pairing =
        std::make_shared<test::FakePairingStore::State>();
    std::unique_ptr<Controller> controller;
};

// showSettings makes one NimbralSettings window at 560 by 560. After that window is closed, it
// shows the same object again instead of making a new one.
TEST_F(ControllerSettingsGuiTest, SettingsWindowIsCreatedOnceAndReused) {
    controller->showSettings();
    QPointer<QWidget> first = controller->settingsWindow();
    ASSERT_TRUE(first);
    EXPECT_NE(qobject_cast<NimbralSettings*>(first.data()), nullptr);
    EXPECT_TRUE(first->isVisible());
    EXPECT_TRUE(first->isWindow());
    EXPECT_EQ(first->size(), QSize(560, 560));
    first->close();
    EXPECT_FALSE(first->isVisible());
    controller->showSettings();
    EXPECT_EQ(controller->settingsWindow(), first);
    EXPECT_TRUE(first->isVisible());
}

// Unlike settings, every showPrivacy call opens a new window with the bundled Privacy.md text, and
// privacyWindow() reports the newest one.
TEST_F(ControllerSettingsGuiTest, EachPrivacyRequestOpensAWindow) {
    controller->showPrivacy();
    QPointer<QWidget> first = controller->privacyWindow();
    controller->showPrivacy();
    QPointer<QWidget> second = controller->privacyWindow();
    ASSERT_TRUE(first);
    ASSERT_TRUE(second);
    EXPECT_NE(first, second);
    EXPECT_TRUE(first->isVisible());
    EXPECT_TRUE(second->isVisible());
    QFile resource(QStringLiteral(":/Privacy.md"));
    ASSERT_TRUE(resource.open(QIODevice::ReadOnly));
    EXPECT_EQ(qobject_cast<QPlainTextEdit*>(second.data())->toPlainText(),
              QString::fromUtf8(resource.readAll()));
    first->close();
    // A closed privacy window is deleted through a deferred delete, so posted DeferredDelete
    // events are sent before its QPointer is checked.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull()) << "a closed privacy window is gone";
    // With the first window gone, privacyWindow() still points at the second.
    EXPECT_EQ(controller->privacyWindow(), second);
}

// copyMCP replaces the clipboard with mcpSetupText for nimbral-mcp in the program folder. In the
// shell line, the apostrophe is written by closing the single quotes, adding an escaped quote and
// reopening them.
TEST_F(ControllerSettingsGuiTest, McpSetupNamesTheServerBesideTheProgram) {
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    controller->copyMCP();
    const QString program = QStringLiteral("/home/ann/Ann's apps/bin/nimbral-mcp");
    const QString text = QGuiApplication::clipboard()->text();
    EXPECT_EQ(text, mcpSetupText(program));
    EXPECT_TRUE(text.startsWith(QStringLiteral(
        "Codex:\ncodex mcp add nimbral -- '/home/ann/Ann'\\''s apps/bin/nimbral-mcp'\n")));
    // Parsing from the first brace checks that the JSON block is valid and carries the plain,
    // unquoted program path as the command.
    const QString json = text.mid(text.indexOf(u'{'));
    EXPECT_EQ(QJsonDocument::fromJson(json.toUtf8())
                  .object()[u"mcpServers"][u"nimbral"][u"command"]
                  .toString(),
              program);
}

TEST_F(ControllerSettingsGuiTest, SystemControlsAlertComesOverTheMainWindow) {
    // The alert needs the main window, so it is raised even though the test never showed it.
    controller->showSystemControls();
    EXPECT_TRUE(controller->mainWindow()->isVisible());
    const QList<QMessageBox*> alerts = windowChildren<QMessageBox>();
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_TRUE(alerts[0]->isVisible());
    // Window modality ties the alert to the main window only. Its text names nimbral-controls in
    // the program folder.
    EXPECT_EQ(alerts[0]->windowModality(), Qt::WindowModal);
    EXPECT_TRUE(alerts[0]->informativeText().contains(
        QStringLiteral("runs\n/home/ann/Ann's apps/bin/nimbral-controls;\n")));
    ASSERT_EQ(alerts[0]->buttons().size(), 1);
    EXPECT_EQ(alerts[0]->buttons()[0]->text(), QStringLiteral("Close"));
}

// setLoginItem writes the autostart entry for the running test binary, so the file must match
// entryText for applicationFilePath. On success no feedback is shown, and turning the item off
// deletes the file.
TEST_F(ControllerSettingsGuiTest, LoginItemIsTheAutostartEntry) {
    const QString entry = configHome() + QStringLiteral("/autostart/fr.tessory.nimbral.desktop");
    controller->setLoginItem(true);
    EXPECT_TRUE(controller->dashboard().loginEnabled());
    EXPECT_TRUE(QFileInfo::exists(entry));
    EXPECT_EQ(test::fileContent(entry),
              AutostartEntry::entryText(QCoreApplication::applicationFilePath()));
    EXPECT_FALSE(controller->dashboard().feedback());

    controller->setLoginItem(false);
    EXPECT_FALSE(controller->dashboard().loginEnabled());
    EXPECT_FALSE(QFileInfo::exists(entry));
    EXPECT_FALSE(controller->dashboard().feedback());
}

TEST_F(ControllerSettingsGuiTest, AnUnusableAutostartFolderIsReportedAndTheWindowComesForward) {
    // Shown as on, then the autostart folder becomes a file.
    controller->setLoginItem(true);
    ASSERT_TRUE(controller->dashboard().loginEnabled());
    // The folder holding the entry is removed and replaced by a plain file, so the next write
    // cannot create the entry.
    ASSERT_TRUE(QDir(configHome() + QStringLiteral("/autostart")).removeRecursively());
    test::putFileContent(configHome() + QStringLiteral("/autostart"), "a file");
    // Asking for on again now fails. The dashboard switches back to off, names the autostart
    // folder in its feedback, and the main window is brought forward.
    controller->setLoginItem(true);
    EXPECT_FALSE(controller->dashboard().loginEnabled());
    EXPECT_EQ(controller->dashboard().feedback(),
              QStringLiteral("Login setting needs attention in ") + configHome() +
                  QStringLiteral("/autostart."));
    EXPECT_TRUE(controller->mainWindow()->isVisible());
    // The plain file remains the only thing in the config folder, so the failed write left nothing
    // behind.
    EXPECT_EQ(QDir(configHome()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden),
              QStringList{QStringLiteral("autostart")});
}

TEST_F(ControllerSettingsGuiTest, UpdateCheckWithoutAFeedNamesThePackageManager) {
    // This build has no update feed, so turning automatic updates on leaves them off.
    controller->setAutomaticUpdates(true);
    EXPECT_FALSE(controller->dashboard().automaticUpdates())
        << "a build without a feed checks nothing";

    controller->checkForUpdates();
    // A manual check answers with an alert that points to the package manager. waitUntil allows
    // that alert to appear some time after the call.
    ASSERT_TRUE(test::waitUntil([&] { return !windowChildren<QMessageBox>().isEmpty(); }));
    QMessageBox* alert = windowChildren<QMessageBox>()[0];
    EXPECT_EQ(alert->text(),
              QStringLiteral("This copy of Nimbral is updated by your system’s package manager."));
    EXPECT_EQ(alert->windowTitle(), QStringLiteral("Software Update"));
    ASSERT_EQ(alert->buttons().size(), 1);
    EXPECT_EQ(alert->buttons()[0]->text(), QStringLiteral("Close"));
    // RejectRole makes the single Close button the dismissing one.
    EXPECT_EQ(alert->buttonRole(alert->buttons()[0]), QMessageBox::RejectRole);
    EXPECT_TRUE(controller->mainWindow()->isVisible());
}

TEST_F(ControllerSettingsGuiTest, AnUpdateCheckAskedInSettingsAnswersOverTheSettingsWindow) {
    controller->configureDashboard();
    controller->showSettings();
    QWidget* settings = controller->settingsWindow();
    ASSERT_NE(settings, nullptr);
    // The button is found by object name in the settings window. Its answer goes to a child of
    // that window named updateAlert, and nothing appears over the main window.
    settings->findChild<QPushButton*>(QStringLiteral("checkUpdates"))->click();
    QMessageBox* alert = nullptr;
    ASSERT_TRUE(test::waitUntil([&] {
        alert = settings->findChild<QMessageBox*>(QStringLiteral("updateAlert"));
        return alert != nullptr;
    })) << "the answer is not a child of the settings window";
    EXPECT_TRUE(alert->isVisible());
    EXPECT_EQ(alert->windowModality(), Qt::WindowModal);
    EXPECT_TRUE(windowChildren<QMessageBox>().isEmpty()) << "nothing over the main window";
    // Besides checking placement, the alert is checked for fitting its texts and saved as the
    // update-check screenshot.
    test::expectFitsItsTexts(*alert);
    test::saveScreenshot(*alert, QStringLiteral("update-check"));

    // Asked from the main window's menu, it comes over the main window.
    alert->close();
    settings->close();
    // With the settings window closed, checkUpdates puts the alert back under the main window.
    controller->checkUpdates();
    ASSERT_TRUE(test::waitUntil([&] { return !windowChildren<QMessageBox>().isEmpty(); }));
}

// Each case stores "before" in the settings file, rebuilds the controller with or without a
// notification service, then saves "wanted". Only turning on a kind that was off probes the
// service, once. Changing the threshold or quiet hours of an enabled kind, or turning kinds off,
// saves without asking. When the probe finds no service, the earlier settings stay shown, live and
// stored.
TEST_F(ControllerSettingsGuiTest, AlertSettingsAskOnlyWhenAKindIsTurnedOn) {
    struct Case {
        const char* name;
        bool available;
        AirAlertSettings before;
        AirAlertSettings wanted;
        bool asks;
        bool stored;
        const char* status;
    };
    const AirAlertSettings off; // the defaults: both kinds off
    AirAlertSettings particles = off;
    particles.particles = true;
    AirAlertSettings filters = off;
    filters.filters = true;
    AirAlertSettings particlesHigher = particles;
    // Only the threshold and quiet start change here, while the enabled kinds stay as they were.
    particlesHigher.threshold = 50;
    particlesHigher.quietStart = 23;
    AirAlertSettings both = particles;
    both.filters = true;
    const Case cases[] = {
        {"threshold and quiet hours of enabled alerts", true, particles, particlesHigher, false,
         true, "Alerts are optional."},
        {"turning alerts off", false, both, off, false, true, "Alerts are optional."},
        {"particles on, notifications shown", true, off, particles, true, true,
         "Notifications enabled. Quiet hours apply."},
        {"filters on, notifications shown", true, off, filters, true, true,
         "Notifications enabled. Quiet hours apply."},
        {"filters on next to particles, notifications shown", true, particles, both, true, true,
         "Notifications enabled. Quiet hours apply."},
        {"particles on, no notification service", false, off, particles, true, false,
         "Notifications are unavailable: no notification service is running on this desktop."},
        {"filters on, no notification service", false, particles, both, true, false,
         "Notifications are unavailable: no notification service is running on this desktop."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The settings are written through a separate UserDefaults on the same file before make(),
        // so the new controller reads c.before when it starts.
        UserDefaults(scratch.file(QStringLiteral("nimbral.conf"))).setAirAlertSettings(c.before);
        // notificationCalls outlives rebuilds, and the probe count is checked per case, so it is
        // cleared here.
        notificationCalls = {};
        make(c.available);
        ASSERT_EQ(controller->notifications().settings(), c.before);
        controller->configureDashboard(); // shows the stored settings
        ASSERT_EQ(controller->dashboard().alertSettings(), c.before);

        controller->saveAlerts(c.wanted);
        // Right after saveAlerts, the permission check is pending only when a kind was turned on.
        // The wait then lets the probe finish.
        EXPECT_EQ(controller->dashboard().notificationPermissionPending(), c.asks);
        ASSERT_TRUE(test::waitUntil(
            [&] { return !controller->dashboard().notificationPermissionPending(); }));
        EXPECT_EQ(notificationCalls.probes, c.asks ? 1 : 0);
        // A refused change leaves the earlier settings in the dashboard, in the notification logic
        // and in the file alike.
        const AirAlertSettings shown = c.stored ? c.wanted : c.before;
        EXPECT_EQ(controller->dashboard().alertSettings(), shown);
        EXPECT_EQ(controller->notifications().settings(), shown);
        EXPECT_EQ(stored().airAlertSettings(), shown);
        EXPECT_EQ(controller->dashboard().notificationStatus(), QString::fromUtf8(c.status));
    }
}

TEST_F(ControllerSettingsGuiTest, ConnectionPreferenceIsSavedForTheSelectedPurifier) {
    // With no purifier selected, the choice is dropped rather than stored under any ID.
    controller->setConnectionPreference(ConnectionPreference::cloud);
    EXPECT_TRUE(stored().connectionPreferences().isEmpty()) << "nothing selected";

    controller->pairingLoaded(PairingLoad{
        QList<PairedDevice>{PairedDevice(QStringLiteral("NK6-EU-A"), QStringLiteral("Study"),
                                         QStringLiteral("438"), QStringLiteral("secret"))},
        std::nullopt});
    // pairingLoaded selects the only paired purifier, so later choices are stored under its ID.
    ASSERT_EQ(controller->dashboard().selected(), QStringLiteral("NK6-EU-A"));
    // Without cloud credentials only the local network can be chosen; the choice is still
    // saved for this purifier.
    controller->setConnectionPreference(ConnectionPreference::local);
    EXPECT_EQ(stored().connectionPreferences(),
              (QMap<QString, QString>{{QStringLiteral("NK6-EU-A"), QStringLiteral("local")}}));
    EXPECT_EQ(controller->dashboard().connectionPreference(), ConnectionPreference::local);
    EXPECT_FALSE(controller->dashboard().remoteAvailable());
}

// A controller with a purifier paired and something of everything stored: a preset, a
// schedule, a connection choice, alert memory and air history.
class ControllerForgetGuiTest : public ControllerSettingsGuiTest {
protected:
    // SetUp runs after the base constructor has built the controller. Tests that rebuild with
    // make() also call it again by hand.
    void SetUp() override {
        paired = {PairedDevice(QStringLiteral("NK6-EU-A"), QStringLiteral("Study"),
                               QStringLiteral("438"), QStringLiteral("secret"))};
        controller->pairingLoaded(PairingLoad{paired, std::nullopt});
        controller->defaults().setConnectionPreferences(
            {{QStringLiteral("NK6-EU-A"), QStringLiteral("cloud")}});
        // Only whether this map is empty is checked later, not its value.
        controller->defaults().setAirAlertLastSent({{QStringLiteral("NK6-EU-A.pm25"), 1.8e9}});
        const QJsonObject preset{
            {"id", Uuid::generate().toString()},
            {"deviceID", "NK6-EU-A"},
            {"title", "Sleep"},
            {"requests", QJsonArray{QJsonObject{{"action", "set_power"}, {"enabled", true}}}}};
        // Presets are stored first and then loaded, so the dashboard lists exactly one.
        controller->defaults().setControlPresets({ControlPreset::fromJson(preset)});
        controller->presets().load();
        ASSERT_EQ(controller->dashboard().presets().size(), 1);
        ControlRequest power;
        power.action = QStringLiteral("set_power");
        power.enabled = true;
        const WeeklySchedule schedule(QStringLiteral("NK6-EU-A"), QStringLiteral("Morning"), {2}, 7,
                                      30, power);
        // add writes schedules.json, which the forgetting tests expect to be deleted or blocked.
        ASSERT_TRUE(controller->schedules().add(schedule));
        // A notice of the device manager records every session: the purifier has a history.
        emit controller->devices().devicesChanged();
        ASSERT_TRUE(controller->history().histories().contains(QStringLiteral("NK6-EU-A")));
        // The history write this queues starts on the next turn and runs on its own thread;
        // let it start and finish, so that what the test puts in the file's way meets only
        // the forgetting.
        QCoreApplication::processEvents();
        controller->history().waitForIdle();
    }
    QList<PairedDevice> paired;
    QString historyPath() const { return dataDirectory() + QStringLiteral("/air-history.json"); }
    QString schedulesPath() const { return dataDirectory() + QStringLiteral("/schedules.json"); }
    // A folder holding a file where a store's file should be: nothing can remove it.
    void blockWithFolder(const QString& path) const {
        // The keep file makes the folder non-empty, so deleting it as a store file fails.
        ASSERT_TRUE(QDir().mkpath(path));
        test::putFileContent(path + QStringLiteral("/keep"), "x");
    }
    // forgetDevices finishes asynchronously. forgettingUnderWay turns false once it is done.
    void forgetAndWait() {
        controller->forgetDevices();
        ASSERT_TRUE(test::waitUntil([&] { return !controller->forgettingUnderWay(); }));
    }
};

// When the keyring removal fails, the error goes to the account line. No stored data, file,
// preset, schedule or notification is touched, and no feedback is shown.
TEST_F(ControllerForgetGuiTest, AKeyringFailureKeepsEverything) {
    pairing->removeError = PairingError{
        5, QStringLiteral("Keyring access failed (5). Unlock your login keyring and try again.")};
    forgetAndWait();
    EXPECT_EQ(
        controller->dashboard().account(),
        QStringLiteral("Keyring access failed (5). Unlock your login keyring and try again."));
    EXPECT_EQ(controller->devices().paired().size(), 1);
    EXPECT_EQ(stored().connectionPreferences().size(), 1);
    EXPECT_EQ(stored().airAlertLastSent().size(), 1);
    EXPECT_EQ(stored().controlPresets().presets.size(), 1);
    EXPECT_EQ(controller->dashboard().presets().size(), 1);
    EXPECT_TRUE(QFileInfo::exists(schedulesPath()));
    EXPECT_EQ(controller->dashboard().schedules().size(), 1);
    EXPECT_EQ(notificationCalls.closeAlls, 0);
    EXPECT_FALSE(controller->dashboard().feedback());
}

// Forgetting removes the pairing and the stored per-device data even when a file cannot be
// deleted. The feedback then names each store that was left behind.
TEST_F(ControllerForgetGuiTest, FilesThatCannotBeDeletedAreNamedAfterThePairingIsGone) {
    struct Case {
        const char* name;
        bool historyBlocked;
        bool schedulesBlocked;
        std::optional<QString> feedback;
    };
    const Case cases[] = {
        {"everything removed", false, false, std::nullopt},
        {"history folder in the way", true, false,
         QStringLiteral("Pairing was removed, but could not delete local air history. Check file "
                        "permissions before clearing them again.")},
        {"both in the way", true, true,
         QStringLiteral("Pairing was removed, but could not delete local air history and "
                        "schedules. Check file permissions before clearing them again.")},
    };
    bool first = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The first case runs on the state the fixture's SetUp built. Later cases clear the data
        // folder, the call record and the controller before calling SetUp again.
        if (!first) {
            // A fresh pairing over fresh files.
            ASSERT_TRUE(QDir(dataDirectory()).removeRecursively());
            notificationCalls = {};
            make();
            SetUp();
        }
        first = false;
        if (c.historyBlocked) {
            QFile::remove(historyPath());
            blockWithFolder(historyPath());
        }
        if (c.schedulesBlocked) {
            ASSERT_TRUE(QFile::remove(schedulesPath()));
            blockWithFolder(schedulesPath());
        }
        forgetAndWait();
        EXPECT_EQ(controller->dashboard().account(),
                  QStringLiteral("Pairing removed from this computer. Sign in to pair again."));
        EXPECT_EQ(controller->dashboard().feedback(), c.feedback);
        EXPECT_TRUE(controller->devices().paired().isEmpty());
        EXPECT_TRUE(controller->dashboard().devices().isEmpty());
        EXPECT_TRUE(stored().connectionPreferences().isEmpty());
        EXPECT_TRUE(stored().airAlertLastSent().isEmpty());
        EXPECT_EQ(stored().controlPresets().status, UserDefaults::StoredPresets::Status::absent);
        EXPECT_TRUE(controller->dashboard().presets().isEmpty());
        EXPECT_EQ(notificationCalls.closeAlls, 1);
        // What could not be deleted stays in memory, and scheduling stops with its file.
        EXPECT_EQ(controller->history().histories().isEmpty(), !c.historyBlocked);
        // History stays writable after a failed delete. The schedules' writable flag, by contrast,
        // follows whether their file could be removed.
        EXPECT_EQ(controller->history().writable(), true);
        EXPECT_EQ(controller->dashboard().schedulesWritable, !c.schedulesBlocked);
        EXPECT_EQ(controller->dashboard().schedules().isEmpty(), !c.schedulesBlocked);
        EXPECT_EQ(QFileInfo::exists(schedulesPath()), c.schedulesBlocked);
        EXPECT_TRUE(QFileInfo(historyPath()).isDir() == c.historyBlocked);
    }
}

// While the pairing is still loading after make(), forgetDevices does nothing and no removal
// reaches the store.
TEST_F(ControllerForgetGuiTest, NothingIsRemovedWhileThePairingLoadsOrIsBeingRemoved) {
    make();
    ASSERT_TRUE(controller->pairingLoading());
    controller->forgetDevices();
    QApplication::processEvents();
    EXPECT_EQ(pairing->removes, 0);
    EXPECT_FALSE(controller->forgettingUnderWay());

    // SetUp loads the pairing, so forgetting can now proceed. A second request made while the
    // first is under way is ignored, giving one removal and one close-all.
    SetUp();
    controller->forgetDevices();
    controller->forgetDevices();
    ASSERT_TRUE(test::waitUntil([&] { return !controller->forgettingUnderWay(); }));
    EXPECT_EQ(pairing->removes, 1) << "a second request meanwhile does nothing";
    EXPECT_EQ(notificationCalls.closeAlls, 1);
}

// Turning PM2.5 alerts on against a real notification service on a session bus of the
// test's own: python-dbusmock's notification daemon, and no service at all.
class ControllerAlertsPeerTest : public ControllerSettingsGuiTest {
protected:
    // make(std::nullopt) leaves the controller on the real session bus, which each test sets up
    // before calling this.
    void turnParticlesOn() {
        make(std::nullopt);
        AirAlertSettings wanted;
        wanted.particles = true;
        controller->saveAlerts(wanted);
        EXPECT_TRUE(controller->dashboard().notificationPermissionPending());
        ASSERT_TRUE(test::waitUntil(
            [&] { return !controller->dashboard().notificationPermissionPending(); }));
    }
};

// DBusMock runs the notification_daemon template under the given bus name and path. start() must
// succeed before the controller probes.
TEST_F(ControllerAlertsPeerTest, ANotificationServiceEnablesAlerts) {
    test::DBusMock daemon(QStringLiteral("notification_daemon"),
                          QStringLiteral("org.freedesktop.Notifications"),
                          QStringLiteral("/org/freedesktop/Notifications"));
    ASSERT_TRUE(daemon.start());
    turnParticlesOn();
    EXPECT_EQ(controller->dashboard().notificationStatus(),
              QStringLiteral("Notifications enabled. Quiet hours apply."));
    EXPECT_TRUE(controller->dashboard().alertSettings().particles);
    EXPECT_TRUE(stored().airAlertSettings().value_or(AirAlertSettings()).particles);
    EXPECT_TRUE(daemon.calls(QStringLiteral("Notify")).isEmpty()) << "asking posts nothing";
}

// usePrivateSessionBus gives the test a session bus with no notification service, so the probe
// fails and particles stay off.
TEST_F(ControllerAlertsPeerTest, NoNotificationServiceLeavesAlertsOff) {
    test::usePrivateSessionBus();
    turnParticlesOn();
    EXPECT_EQ(
        controller->dashboard().notificationStatus(),
        QStringLiteral(
            "Notifications are unavailable: no notification service is running on this desktop."));
    EXPECT_FALSE(controller->dashboard().alertSettings().particles);
    // airAlertSettings() is empty here, so nothing at all was stored for the refused change.
    EXPECT_FALSE(stored().airAlertSettings());
}

} // namespace
} // namespace nimbral
