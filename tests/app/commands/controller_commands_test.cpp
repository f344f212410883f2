/*
 * Tests the controller's command paths without launching it. The device manager is started and the
 * pairing of S1 and S2 is handed in directly. Both purifiers are faked links resolved at loopback.
 * Time moves only when the manual scheduler is advanced or runDue is called. Each test makes links
 * live with goLive, sends through the dashboard, the tray menu or the bridge handler, and has the
 * fake purifier report state or fail. It then checks what the dashboard shows, the calls counted
 * on each link and the tray's message line. Table-driven tests run their cases in order on one
 * controller, so each case starts from the state the one before left.
 */
#include "app/controller/controller.h"
#include "tests/app/controller/controller_options.h"
#include "app/coordinator/sign_in/sign_in_flow.h"

#include "app/coordinator/devices/device_manager.h"
#include "app/windows/sign_in/sign_in_sheet.h"
#include "app/windows/tray/status_menu.h"
#include "core/session/device_session.h"
#include "tests/app/devices/device_manager_fixture.h"
#include "tests/support/fake_notification_server.h"
#include "tests/support/qt_printers.h"

#include <QJsonObject>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace nimbral {
namespace {

using test::purifier;

// Every purifier resolves to this same host; only the service name tells them apart.
const QString kLoopbackHost = QStringLiteral("127.0.0.1");
// The dashboard feedback while a change waits for the purifier's report.
const QString kWaiting = QStringLiteral("Waiting for purifier confirmation…");

// The fixture's power helper for these tests: with no deviceID the request goes to the selected
// purifier.
ControlRequest power(bool on, std::optional<QString> deviceID = std::nullopt) {
    ControlRequest request;
    request.action = QStringLiteral("set_power");
    request.enabled = on;
    request.deviceID = std::move(deviceID);
    return request;
}

// A controller on faked purifier links, a fake clock and a manual scheduler; two paired
// purifiers found on the network, S1 selected. Its launch is not run: the command paths
// need only the device manager and the selection.
class ControllerCommandsTest : public ::testing::Test {
protected:
    void SetUp() override {
        const Controller::Options options = test::controllerOptions(
            dir.file(QStringLiteral("defaults.conf")), dir.file(QStringLiteral("data")),
            [this] { return services.take(); }, notes);
        controller = std::make_unique<Controller>(options);
        // Starts only the device manager. The launch and its asynchronous pairing load are
        // skipped: the pairing is handed in directly, before the purifiers are resolved.
        controller->devices().start({});
        controller->pairingLoaded(PairingLoad{
            QList<PairedDevice>{purifier(QStringLiteral("S1")), purifier(QStringLiteral("S2"))},
            std::nullopt});
        // Service names are product_serial; both names resolve to loopback.
        services.browser().resolve(QStringLiteral("438K_S1"), kLoopbackHost);
        services.browser().resolve(QStringLiteral("438K_S2"), kLoopbackHost);
        // Every test relies on S1 being the selection once these steps have run.
        ASSERT_EQ(controller->currentSerial(), QStringLiteral("S1"));
    }

    // S9 is on the network but not paired; it is listed.
    void findUnpaired() {
        services.browser().resolve(QStringLiteral("438K_S9"), kLoopbackHost);
        // update() lists the new find, so S9 can then be selected.
        controller->update();
    }

    // Both dereference without a check, so they serve only serials that already have a session and
    // a link.
    DeviceSession& session(const QString& serial) { return *controller->devices().session(serial); }
    test::FakeDeviceServices::Link& link(const QString& serial) { return *services.latest(serial); }

    // The purifier reports its power as `on`.
    void reportPower(const QString& serial, bool on) {
        // Delivers a CURRENT-STATE message as the purifier's transport would. An fpwr matching a
        // pending set_power is what confirms that change.
        link(serial).transport->deliver(
            QJsonObject{{QStringLiteral("msg"), QStringLiteral("CURRENT-STATE")},
                        {QStringLiteral("product-state"),
                         QJsonObject{{QStringLiteral("fpwr"),
                                      on ? QStringLiteral("ON") : QStringLiteral("OFF")},
                                     {QStringLiteral("auto"), QStringLiteral("OFF")},
                                     {QStringLiteral("fnsp"), QStringLiteral("0004")}}}});
    }

    // The three dashboard values the tests compare. PrintTo lets gtest print both sides on a
    // mismatch.
    struct Shown {
        bool busy;
        QString outcome;
        std::optional<QString> feedback;
        // The defaulted equality compares all three fields, so an unexpected feedback fails a test
        // even when the outcome matches.
        friend bool operator==(const Shown&, const Shown&) = default;
        friend void PrintTo(const Shown& s, std::ostream* out) {
            *out << "busy " << s.busy << ", " << s.outcome.toStdString() << ", "
                 << s.feedback.value_or(QStringLiteral("(none)")).toStdString();
        }
    };
    Shown shown() const {
        return {controller->dashboard().busy(), controller->dashboard().commandOutcome(),
                controller->dashboard().feedback()};
    }

    // Same member order as the peer fixture: the clock before the scheduler, then the services
    // that use it, and the controller last so it is destroyed first.
    test::InstalledFakeClock time;
    test::ManualScheduler scheduler{time.clock};
    test::FakeDeviceServices services{scheduler};
    test::ScratchDir dir;
    test::FakeNotificationServer::Calls notes;
    std::unique_ptr<Controller> controller;
};

TEST_F(ControllerCommandsTest, DashboardCommandShowsEachOutcome) {
    services.goLive(QStringLiteral("S1"));
    struct Case {
        const char* name;
        ControlRequest request;
        std::function<void()> purifier; // what the purifier does after the request
        Shown pending;
        Shown done;
        int sets;
    };
    // The cases share S1's link and run in order. The link-drop case leaves S1 disconnected, which
    // the loop repairs before the next case.
    const QList<Case> cases{
        {"confirmed",
         power(true),
         [&] { reportPower(QStringLiteral("S1"), true); },
         {true, QStringLiteral("pending"), kWaiting},
         {false, QStringLiteral("success"), QStringLiteral("Change confirmed by purifier.")},
         1},
        {"not confirmed in time",
         power(false, QStringLiteral("S1")),
         [&] { scheduler.advance(DeviceManager::kSessionTimeout + 1); },
         {true, QStringLiteral("pending"), kWaiting},
         {false, QStringLiteral("failure"),
          QStringLiteral("Change not confirmed. Refresh before retrying.")},
         1},
        {"link drops",
         power(false),
         [&] { link(QStringLiteral("S1")).transport->fail(QStringLiteral("Gone")); },
         {true, QStringLiteral("pending"), kWaiting},
         {false, QStringLiteral("failure"),
          QStringLiteral("Change not confirmed. Refresh before retrying.")},
         1},
        {"refused before sending, without a message",
         ControlRequest{QStringLiteral("set_power"), {}, {}, {}, {}, {}, {}},
         [] {},
         {false, QStringLiteral("failure"),
          QStringLiteral("Change not confirmed. Refresh before retrying.")},
         {false, QStringLiteral("failure"),
          QStringLiteral("Change not confirmed. Refresh before retrying.")},
         0},
    };
    // The fourth case sets no enabled value, so it is refused before sending. Its failure shows at
    // once, no STATE-SET goes out, and its pending and done views are the same.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Reconnects S1 after a case dropped the link, so every case starts with a live session.
        if (!session(QStringLiteral("S1")).snapshot().connected) {
            session(QStringLiteral("S1")).setWantsConnection(true);
            controller->devices().reconcile();
            services.goLive(QStringLiteral("S1"));
        }
        // The set list grows across cases, so only the sets added by this case are counted.
        const qsizetype sentBefore = link(QStringLiteral("S1")).calls.sets.size();
        controller->send(c.request);
        scheduler.runDue();
        // Only a request that was sent passes through the pending view; a refused one is already
        // done.
        if (c.sets > 0) {
            EXPECT_EQ(shown(), c.pending);
        }
        c.purifier();
        // Runs whatever the purifier's action made due, so the outcome lands before it is checked.
        scheduler.runDue();
        EXPECT_EQ(shown(), c.done);
        EXPECT_EQ(link(QStringLiteral("S1")).calls.sets.size() - sentBefore, c.sets);
    }
}

TEST_F(ControllerCommandsTest, OnlyOneDashboardCommandAtATimeAndOnlyForTheSelection) {
    services.goLive(QStringLiteral("S1"));
    services.goLive(QStringLiteral("S2"));

    // A request made for another purifier than the selected one is not sent.
    controller->send(power(true, QStringLiteral("S2")));
    // A mismatched device is reported as "info", not "failure", and no lock is taken.
    EXPECT_EQ(shown(), (Shown{false, QStringLiteral("info"),
                              QStringLiteral("The selected purifier changed. Reopen the control "
                                             "and try again.")}));
    EXPECT_TRUE(link(QStringLiteral("S2")).calls.sets.isEmpty());

    controller->send(power(true));
    // The default deviceID goes to the selected S1, and the set carries fpwr ON.
    ASSERT_EQ(link(QStringLiteral("S1")).calls.sets.size(), 1);
    EXPECT_EQ(link(QStringLiteral("S1")).calls.sets[0].value(QStringLiteral("fpwr")),
              QStringLiteral("ON"));
    // A second command while the first waits is dropped without a word.
    controller->send(power(false));
    EXPECT_EQ(link(QStringLiteral("S1")).calls.sets.size(), 1);
    EXPECT_EQ(shown().feedback, kWaiting);

    // The user picks another purifier meanwhile: the outcome still ends the wait, silently.
    controller->select(QStringLiteral("S2"));
    reportPower(QStringLiteral("S1"), true);
    scheduler.runDue();
    // The outcome is recorded as success, but the feedback is empty because the selection moved to
    // S2.
    EXPECT_EQ(shown(), (Shown{false, QStringLiteral("success"), std::nullopt}));
}

TEST_F(ControllerCommandsTest, WithNothingListedCommandsDoNothingAndConnectOpensTheSheet) {
    // load({}) empties the pairing. Once both names are removed and update() has run, nothing is
    // listed and nothing is selected.
    controller->devices().load({});
    services.browser().remove(QStringLiteral("438K_S1"));
    services.browser().remove(QStringLiteral("438K_S2"));
    controller->update();
    ASSERT_EQ(controller->currentSerial(), std::nullopt);
    const Shown before = shown();

    // With no selection, send and refresh must leave the dashboard exactly as it was.
    controller->send(power(false));
    controller->refresh();
    EXPECT_EQ(shown(), before);
    EXPECT_FALSE(controller->signInSheet());
    // Connect with nothing selected opens the sign-in sheet.
    controller->connectClicked();
    EXPECT_TRUE(controller->signInSheet());
    // Cancelling closes the sheet, so no sign-in flow outlives the test.
    controller->signIn().cancel();
}

TEST_F(ControllerCommandsTest, ConnectOpensTheSheetConnectsOrDisconnects) {
    services.goLive(QStringLiteral("S1"));
    struct Case {
        const char* name;
        std::function<void()> arrange;
        bool sheet;
        bool wantsConnection;
        int newConnects;
    };
    // The cases depend on their order: the second disconnects the session the setup made live, the
    // third reconnects it, and the fourth cancels the attempt the third left connecting.
    const QList<Case> cases{
        {"a purifier on the network that is not paired",
         [&] {
             findUnpaired();
             controller->select(QStringLiteral("S9"));
         },
         true, true, 0},
        {"connected: disconnects", [] {}, false, false, 0},
        {"idle after a disconnect: connects again", [] {}, false, true, 1},
        {"connecting: cancels the attempt", [] {}, false, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from S1. Only the first case's arrange moves the selection to S9, so
        // its click acts on the unpaired purifier and leaves S1 wanting its connection.
        controller->select(QStringLiteral("S1"));
        c.arrange();
        // Connects are counted per case, since the count on the link only grows.
        const int connectsBefore = link(QStringLiteral("S1")).calls.connects;
        controller->connectClicked();
        EXPECT_EQ(bool(controller->signInSheet()), c.sheet);
        if (controller->signInSheet()) {
            controller->signIn().cancel();
        }
        EXPECT_EQ(session(QStringLiteral("S1")).wantsConnection(), c.wantsConnection);
        EXPECT_EQ(link(QStringLiteral("S1")).calls.connects - connectsBefore, c.newConnects);
    }
    // The last case must leave S1 no longer connecting.
    EXPECT_FALSE(session(QStringLiteral("S1")).connecting());
}

TEST_F(ControllerCommandsTest, RefreshAsksOnlyTheSelectedSession) {
    services.goLive(QStringLiteral("S1"));
    services.goLive(QStringLiteral("S2"));
    // Only the selected session is refreshed; S2 is live but untouched.
    controller->refresh();
    EXPECT_EQ(link(QStringLiteral("S1")).calls.refreshes, 1);
    EXPECT_EQ(link(QStringLiteral("S2")).calls.refreshes, 0);
    findUnpaired();
    controller->select(QStringLiteral("S9"));
    ASSERT_EQ(controller->currentSerial(), QStringLiteral("S9"));
    controller->refresh(); // an unpaired purifier: nothing, and no crash
    // No feedback appears for the refused refresh.
    EXPECT_EQ(shown().feedback, std::nullopt);
}

TEST_F(ControllerCommandsTest, TrayClosuresActOnTheControllerAndItsOutcomeLine) {
    services.goLive(QStringLiteral("S1"));
    services.goLive(QStringLiteral("S2"));
    controller->installStatusMenu();
    StatusMenu& menu = *controller->statusMenu();

    EXPECT_EQ(menu.snapshots().size(), 2);
    EXPECT_EQ(menu.selected(), QStringLiteral("S1"));
    // Only a listed serial changes the selection.
    menu.select(QStringLiteral("S7")); // not listed: ignored
    EXPECT_EQ(controller->currentSerial(), QStringLiteral("S1"));
    // A change of selection adds exactly one to the generation.
    const int generation = controller->selectionGeneration();
    menu.select(QStringLiteral("S2"));
    EXPECT_EQ(controller->currentSerial(), QStringLiteral("S2"));
    EXPECT_EQ(controller->selectionGeneration(), generation + 1);

    // A failed command leaves a line; a request for an unpaired purifier gets the manager's.
    menu.send(power(true, QStringLiteral("S1")));
    // The purifier never reports, so the deadline fails the tray command.
    scheduler.advance(DeviceManager::kSessionTimeout + 1);
    EXPECT_EQ(menu.message,
              QStringLiteral("Change not confirmed. Open Nimbral to check the connection."));
    // S9 is not paired, so the manager refuses the request and its own text becomes the line.
    menu.send(power(true, QStringLiteral("S9")));
    EXPECT_EQ(menu.message, QStringLiteral("Choose a paired purifier from list_devices."));
    // menuOutcome shows whatever message it is handed.
    controller->menuOutcome(ControlError::deviceUnavailable,
                            QStringLiteral("Purifier is offline or its state is stale."));
    EXPECT_EQ(menu.message, QStringLiteral("Purifier is offline or its state is stale."));
    // A confirmed change clears it; tray commands never touch the dashboard's lock.
    menu.send(power(true, QStringLiteral("S1")));
    // Tray commands take no dashboard lock.
    EXPECT_FALSE(controller->dashboard().busy());
    reportPower(QStringLiteral("S1"), true);
    scheduler.runDue();
    EXPECT_EQ(menu.message, std::nullopt);

    // The tray refreshes the serial it names, not the selection.
    menu.refresh(QStringLiteral("S2"));
    EXPECT_EQ(link(QStringLiteral("S2")).calls.refreshes, 1);
    // S9 has no link to refresh; the call must simply return.
    menu.refresh(QStringLiteral("S9"));

    // With the controller gone every closure is harmless.
    QPointer<StatusMenu> orphan = controller->statusMenu();
    orphan->setParent(nullptr);
    controller.reset();
    EXPECT_TRUE(orphan->snapshots().isEmpty());
    EXPECT_EQ(orphan->selected(), std::nullopt);
    orphan->select(QStringLiteral("S1"));
    orphan->send(power(true, QStringLiteral("S1")));
    orphan->refresh(QStringLiteral("S1"));
    orphan->open();
    orphan->quit();
    // The menu has no parent left to own it, so the test deletes it.
    delete orphan.data();
}

TEST_F(ControllerCommandsTest, BridgeRequestsGoToTheManagerOrAreRefusedOnceTheControllerIsGone) {
    services.goLive(QStringLiteral("S1"));
    // The handler keeps working after the controller is destroyed; the last part of this test
    // depends on that.
    LocalBridgeServer::Handler handler = Controller::bridgeHandler(controller.get());
    std::optional<ControlReply> reply;
    ControlRequest list;
    list.action = QStringLiteral("list_devices");
    // list_devices answers before the handler returns.
    handler(list, [&](ControlReply answer) { reply = answer; });
    ASSERT_TRUE(reply && reply->devices);
    EXPECT_EQ(reply->devices->size(), 2);

    // A set request from the bridge is confirmed like any other.
    reply.reset();
    handler(power(true, QStringLiteral("S1")), [&](ControlReply answer) { reply = answer; });
    // A set answers only after the purifier confirms, so there is no reply yet.
    EXPECT_FALSE(reply);
    reportPower(QStringLiteral("S1"), true);
    scheduler.runDue();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->error, std::nullopt);

    // After the reset the same handler still answers, and it answers with an appUnavailable
    // failure.
    controller.reset();
    reply.reset();
    handler(list, [&](ControlReply answer) { reply = answer; });
    ASSERT_TRUE(reply);
    EXPECT_EQ(*reply, ControlReply::failure(ControlError::appUnavailable));
}

} // namespace
} // namespace nimbral
