/*
 * Checks how the controller behaves at launch in the GUI. It covers a launch refused because the
 * bridge socket path is taken, activation over the session bus from another process, stored data
 * that is unreadable or over its limits, and how many dashboard renders a large pairing costs.
 * Each test builds the controller through the fixture's makeController(). It drives the controller
 * with start(), the fake pairing store's hold and release, and Qt event processing. It then checks
 * the dashboard model, the main window and what is left on disk. Tests that loop over cases reset
 * the fixture's controller at the end of each case, so the next makeController() starts anew.
 */
#include "app/controller/controller.h"
#include "app/coordinator/presets/preset_runner.h"
#include "app/windows/dashboard/main_window.h"
#include "core/util/clock.h"
#include "ipc/local_bridge_server.h"
#include "tests/app/controller/controller_fixture.h"
#include "tests/app/dashboard/frame_screenshots.h"
#include "tests/support/file_content.h"
#include "tests/app/controller/in_process_session.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QProcess>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace nimbral {
namespace {

using test::ControllerFixture;

class ControllerStartGuiTest : public ControllerFixture {};

// Each case occupies the socket path before the controller starts. In the first case a live
// LocalBridgeServer answers on the path. In the second a plain file sits there. Either way start()
// must fail, show its alert and start nothing else.
TEST_F(ControllerStartGuiTest, ARefusedLaunchShowsItsAlertAndStartsNothing) {
    struct Case {
        const char* name;
        bool anotherCopy; // else a regular file holds the socket's place
        QString title;
        QString text;
    };
    const Case cases[] = {
        {"another copy holds the bridge", true,
         QStringLiteral("Another copy of Nimbral is running"),
         QStringLiteral("Quit the other copy of Nimbral before opening this one. Only one copy can "
                        "connect to your purifiers and serve system controls.")},
        {"a file in the socket's place", false,
         QStringLiteral("Nimbral could not start local controls"),
         QStringLiteral("Reopen Nimbral to try again. If this continues, contact "
                        "support@tessory.fr.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The parent folder is created and any earlier entry is removed, so only this case's
        // holder decides what occupies the path.
        QDir().mkpath(QFileInfo(socketPath()).path());
        QFile::remove(socketPath());
        LocalBridgeServer holder;
        if (c.anotherCopy) {
            holder.start(socketPath(), [](ControlRequest, LocalBridgeServer::ReplyCallback reply) {
                reply(ControlReply{});
            });
        } else {
            test::putFileContent(socketPath(), "not a socket");
        }
        // Holding the pairing load makes a keyring read visible: the fake store sets `held` only
        // when load() is called, and the check after start() expects it still empty.
        pairing->hold = true;
        Controller& app = makeController();

        QString title;
        QString text;
        QStringList buttons;
        bool iconed = false;
        // The title and text are compared right after start() returns, so the alert has to be read
        // and dismissed while start() is still running. A 10 ms timer polls for the active modal
        // widget and does this from inside the alert's event loop.
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            auto* alert = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!alert) {
                return;
            }
            // The timer is stopped first, so the alert is read and clicked only once.
            watch.stop();
            title = alert->text();
            text = alert->informativeText();
            // Shown before the launch would give the application its icon.
            iconed = !alert->windowIcon().isNull();
            for (QAbstractButton* button : alert->buttons()) {
                buttons.append(button->text());
            }
            test::saveScreenshot(*alert, c.anotherCopy ? QStringLiteral("alert-another-copy")
                                                       : QStringLiteral("alert-local-controls"));
            // The expected alert has exactly one button, Quit, so clicking the first button closes
            // it and lets start() return false.
            alert->buttons().value(0)->click();
        });
        watch.start(10);

        EXPECT_FALSE(app.start());
        EXPECT_EQ(title, c.title);
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(buttons, QStringList{QStringLiteral("Quit")});
        EXPECT_TRUE(iconed) << "the alert carries the app's icon";
        // The window object exists but stays hidden, no bridge is created, and neither the keyring
        // nor discovery is touched.
        ASSERT_NE(app.mainWindow(), nullptr);
        EXPECT_FALSE(app.mainWindow()->isVisible());
        EXPECT_EQ(app.bridge(), nullptr);
        EXPECT_FALSE(pairing->held) << "the keyring is not read";
        EXPECT_EQ(services.browserCalls.starts, 0) << "discovery does not start";
        app.stop();
        // The other copy's socket, or the file, is left as it was.
        if (c.anotherCopy) {
            EXPECT_TRUE(QFileInfo(socketPath()).exists());
            holder.stop();
        } else {
            EXPECT_EQ(test::fileContent(socketPath()), QByteArray("not a socket"));
        }
        // Resetting the controller and giving the fake store a new default State clears `hold`, so
        // the next case starts from scratch.
        controller.reset();
        pairing = std::make_shared<test::FakePairingStore::State>();
    }
}

TEST_F(ControllerStartGuiTest, ActivateFromAnotherProcessShowsTheClosedWindowAgain) {
    // enterProcessSession() returns null for every call after the first one in a process, so this
    // test can only run alone in its own process.
    std::unique_ptr<test::AppSession> session = test::enterProcessSession(
        test::AppSession::Options{.keyring = false, .keyringPassword = {}});
    if (!session) {
        GTEST_SKIP() << "needs a process of its own (ctest runs each test alone)";
    }
    ASSERT_TRUE(session->ready());
    Controller& app = makeController();
    ASSERT_TRUE(app.start());
    // The window is checked only after the pairing has finished loading, so its visibility
    // reflects the finished launch.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !app.pairingLoading(); }, 20000));
    ASSERT_TRUE(app.mainWindow()->isVisible());
    app.mainWindow()->close();
    ASSERT_FALSE(app.mainWindow()->isVisible());

    QProcess caller;
    // The gdbus tool calls the standard org.freedesktop.Application Activate method on the app's
    // bus name and object path. Its platform-data dictionary carries an activation token.
    caller.start(QStringLiteral("gdbus"),
                 {QStringLiteral("call"), QStringLiteral("--session"), QStringLiteral("--dest"),
                  QStringLiteral("fr.tessory.nimbral"), QStringLiteral("--object-path"),
                  QStringLiteral("/fr/tessory/nimbral"), QStringLiteral("--method"),
                  QStringLiteral("org.freedesktop.Application.Activate"),
                  QStringLiteral("{'activation-token': <'token-1'>}")});
    // The window is waited for before the process is waited for. qWaitFor keeps this process's
    // event loop running so the controller can serve the D-Bus call, while waitForFinished would
    // block it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.mainWindow()->isVisible(); }, 20000))
        << caller.readAllStandardError().toStdString();
    ASSERT_TRUE(caller.waitForFinished(20000));
    EXPECT_EQ(caller.exitCode(), 0) << caller.readAllStandardError().toStdString();
    // The token passed in the platform data is expected to end up in the environment, as
    // XDG_ACTIVATION_TOKEN.
    EXPECT_EQ(qgetenv("XDG_ACTIVATION_TOKEN"), QByteArray("token-1"));
}

class ControllerLoadsGuiTest : public ControllerFixture {};

// Builds one stored preset: a freshly generated id, device "AB-1", the given title, and a single
// set_power request with enabled true.
QJsonObject savedPresetJson(const QString& title) {
    return QJsonObject{
        {QStringLiteral("id"), Uuid::generate().toString()},
        {QStringLiteral("deviceID"), QStringLiteral("AB-1")},
        {QStringLiteral("title"), title},
        {QStringLiteral("requests"),
         QJsonArray{QJsonObject{{QStringLiteral("action"), QStringLiteral("set_power")},
                                {QStringLiteral("enabled"), true}}}}};
}

// Serializes `count` identical presets into one compact JSON array, which is the text stored as
// the controlPresets setting.
QString presetsText(int count, const QString& title) {
    QJsonArray presets;
    for (int i = 0; i < count; ++i) {
        presets.append(savedPresetJson(title));
    }
    return QString::fromUtf8(QJsonDocument(presets).toJson(QJsonDocument::Compact));
}

TEST_F(ControllerLoadsGuiTest, UnreadableStoredDataIsReportedAndKeptAsItIs) {
    const QString presetsFeedback =
        QStringLiteral("Saved presets could not be read. They have been preserved.");
    const QString schedulesFeedback = QStringLiteral(
        "Saved schedules could not be read. Scheduling is disabled to preserve the file.");
    const QString historyFeedback = QStringLiteral(
        "Saved history could not be read. New readings will remain in memory until you clear "
        "history.");
    struct Case {
        const char* name;
        std::optional<QVariant> presets; // stored as is under "controlPresets"
        std::optional<QByteArray> schedules;
        std::optional<QByteArray> history;
        std::optional<QString> feedback;
        int presetCount;
    };
    // The cases mark the limits. Thirty presets load but 31 are refused as a whole, and a
    // 61-character title refuses its preset. A non-list value is refused too. When all three
    // stores fail, only the history notice remains in feedback.
    const Case cases[] = {
        {"thirty presets load", presetsText(30, QStringLiteral("Sleep")), {}, {}, {}, 30},
        {"31 presets", presetsText(31, QStringLiteral("Sleep")), {}, {}, presetsFeedback, 0},
        {"a 61-character title", presetsText(1, QString(61, u'a')), {}, {}, presetsFeedback, 0},
        {"presets of the wrong type", QVariant(42), {}, {}, presetsFeedback, 0},
        {"schedules that do not decode", {}, QByteArray("[{]"), {}, schedulesFeedback, 0},
        {"history that does not decode", {}, {}, QByteArray("{\"AB\":"), historyFeedback, 0},
        {"all three: the history's notice is the one left", QVariant(42), QByteArray("[{]"),
         QByteArray("{\"AB\":"), historyFeedback, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Wiping the scratch folder removes the previous case's files, so each case starts with
        // only what it writes.
        QDir(scratch.path()).removeRecursively();
        QDir().mkpath(dataDirectory());
        if (c.presets) {
            settings()->setValue(QStringLiteral("controlPresets"), *c.presets);
        }
        if (c.schedules) {
            test::putFileContent(dataDirectory() + QStringLiteral("/schedules.json"), *c.schedules);
        }
        if (c.history) {
            test::putFileContent(dataDirectory() + QStringLiteral("/air-history.json"), *c.history);
        }
        // The stored value is captured before the controller runs, so the end of the case can show
        // the setting was never rewritten.
        const QVariant storedPresets = settings()->value(QStringLiteral("controlPresets"));

        Controller& app = makeController();
        app.configureDashboard();
        app.history().join(); // the history file is read on the history worker
        EXPECT_EQ(app.dashboard().feedback(), c.feedback);
        EXPECT_EQ(app.dashboard().presets().size(), c.presetCount);
        // Presets stay writable unless stored presets were given and refused. Thirty valid presets
        // keep them writable, and so does no stored value at all.
        EXPECT_EQ(app.presets().writable(), !(c.presets && c.presetCount == 0));
        // In these cases a schedules or history file is only ever written when it is broken, so
        // being writable is expected exactly when no file was given.
        EXPECT_EQ(app.dashboard().schedulesWritable, !c.schedules.has_value());
        EXPECT_EQ(app.history().writable(), !c.history.has_value());
        EXPECT_TRUE(app.dashboard().schedules().isEmpty());
        EXPECT_TRUE(app.history().histories().isEmpty());

        // Launch goes on: the pairing arrives and renders run; nothing stored is rewritten.
        app.pairingLoaded(PairingLoad{QList<PairedDevice>(), std::nullopt});
        app.update();
        app.stop();
        // The controller is destroyed before the files and setting are read back, so anything
        // written during teardown is caught as well.
        controller.reset();
        EXPECT_EQ(settings()->value(QStringLiteral("controlPresets")), storedPresets);
        if (c.schedules) {
            EXPECT_EQ(test::fileContent(dataDirectory() + QStringLiteral("/schedules.json")),
                      *c.schedules);
        }
        if (c.history) {
            EXPECT_EQ(test::fileContent(dataDirectory() + QStringLiteral("/air-history.json")),
                      *c.history);
        }
    }
}

class ControllerScaleGuiTest : public ControllerFixture {
protected:
    // Serials are the prefix plus a three-digit index padded with zeros: prefix "AB" and i = 7
    // give "AB-007". Each serial serves as both of the first two constructor arguments.
    static QList<PairedDevice> purifiers(const QString& prefix, int count) {
        QList<PairedDevice> devices;
        for (int i = 0; i < count; ++i) {
            const QString serial =
                QStringLiteral("%1-%2").arg(prefix).arg(i, 3, 10, QLatin1Char('0'));
            devices.append(
                PairedDevice(serial, serial, QStringLiteral("438"), QStringLiteral("pw")));
        }
        return devices;
    }
};

// Every session of a large pairing reports its disconnect; drawn one by one, a stop or a new
// pairing costs renders in proportion to the pairing, each of them in proportion to it too.
TEST_F(ControllerScaleGuiTest, SessionNoticesOfAStopOrANewPairingCostOneRender) {
    // Sixty purifiers are enough that a render per session notice would be plainly counted.
    constexpr int kPurifiers = 60;
    pairing->next = PairingLoad{purifiers(QStringLiteral("AB"), kPurifiers), std::nullopt};
    Controller& app = makeController();
    ASSERT_TRUE(app.start());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !app.pairingLoading(); }, 20000));
    QCoreApplication::processEvents();
    ASSERT_EQ(app.dashboard().devices().size(), kPurifiers);

    int renders = 0;
    // Only changes to the devices field count as renders, so other dashboard notices do not
    // disturb the count.
    QObject::connect(&app.dashboard(), &DashboardModel::changed, &app.dashboard(),
                     [&](DashboardField field) { renders += field == DashboardField::devices; });

    // A sign-in replaces the pairing: every old session disconnects.
    app.devices().load(purifiers(QStringLiteral("CD"), kPurifiers));
    // Nothing is drawn synchronously while the sessions report their disconnects. The single
    // render comes on the next event turn and already shows the new pairing, starting with
    // "CD-000".
    EXPECT_EQ(renders, 0) << "rendered while the pairing was being replaced";
    QCoreApplication::processEvents();
    EXPECT_EQ(renders, 1);
    EXPECT_EQ(app.dashboard().devices().value(0).id, QStringLiteral("CD-000"));

    renders = 0;
    // Stopping disconnects all 60 sessions, yet no devices render follows, even after events are
    // processed.
    app.stop();
    QCoreApplication::processEvents();
    EXPECT_EQ(renders, 0) << "rendered during the stop";
}

// The history file is read while the keyring is asked; the first render that records
// readings has the file's samples.
TEST_F(ControllerScaleGuiTest, TheLaunchsHistoryReachesTheFirstRenderOfThePairing) {
    const QString serial = QStringLiteral("AB-000");
    const double now = wallNow();
    QDir().mkpath(dataDirectory());
    // The sample's date is stored in milliseconds with no decimals, 600 s before now. Rounding to
    // whole milliseconds moves it by at most 0.0005 s, which sits well within the 0.002 s
    // tolerance checked below.
    test::putFileContent(
        dataDirectory() + QStringLiteral("/air-history.json"),
        "{\"AB-000\":{\"samples\":[{\"date\":" + QByteArray::number((now - 600) * 1000, 'f', 0) +
            ",\"values\":[\"pm25\",7]}]}}");
    // With the pairing held, start() returns while the keyring answer is still pending, and the
    // history file is read during that wait.
    pairing->hold = true;
    pairing->next = PairingLoad{purifiers(QStringLiteral("AB"), 1), std::nullopt};
    Controller& app = makeController();
    ASSERT_TRUE(app.start());
    EXPECT_TRUE(app.mainWindow()->isVisible());
    EXPECT_TRUE(app.history().writable());

    // release() calls the stored callback directly, so the pairing is delivered without an event
    // turn. The first render it causes must already include the file's one sample.
    pairing->release();
    ASSERT_FALSE(app.pairingLoading());
    EXPECT_EQ(app.dashboard().selected(), serial);
    ASSERT_EQ(app.dashboard().samples().size(), 1u);
    EXPECT_NEAR(app.dashboard().samples().front().date(), now - 600, 0.002);
    EXPECT_FALSE(app.history().loading());
}

} // namespace
} // namespace nimbral
