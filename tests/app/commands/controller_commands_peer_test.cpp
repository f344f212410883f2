/*
 * Drives the fixture's launched app through each command path against a simulated purifier on a
 * real broker. The paths are the dashboard, the tray menu and an outside process calling the
 * bridge socket. Tests that need an unconfirmed change switch the purifier to Ignore. They end the
 * wait either with the manual scheduler or by killing the broker. Each test then checks the
 * dashboard's outcome, feedback and lock, the tray's message line, or the purifier's own state.
 */
#include "tests/app/commands/controller_commands_fixture.h"

#include <QAction>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMenu>
#include <QProcess>

namespace nimbral {
namespace {

using namespace commands_fixture;

TEST_F(ControllerCommandsPeerTest, DashboardChangesAreConfirmedByThePurifierOrReportedNot) {
    sendAndWait(power(true));
    EXPECT_EQ(outcome(), QStringLiteral("success"));
    EXPECT_EQ(feedback(), QStringLiteral("Change confirmed by purifier."));
    EXPECT_EQ(purifier->state().value(QStringLiteral("fpwr")), QStringLiteral("ON"));
    // The dashboard snapshot shows power on only after the purifier's report.
    EXPECT_EQ(controller->dashboard().snapshot()->power(), true) << "the fresh state is rendered";

    // A purifier that ignores the change: the deadline ends the wait.
    purifier->setBehaviour(test::SimulatedPurifier::Behaviour::Ignore);
    controller->send(power(false));
    // The feedback changes as soon as send() returns; the outcome is not awaited.
    EXPECT_EQ(feedback(), QStringLiteral("Waiting for purifier confirmation…"));
    // Two sets so far: the confirmed ON and this ignored OFF.
    ASSERT_TRUE(purifier->waitForCommands(QStringLiteral("STATE-SET"), 2));
    // A second command while one waits is dropped; so is one made for another purifier.
    controller->send(power(true));
    controller->send(power(true, kAway));
    // Gives the dropped sends time to reach the purifier had they been sent. The count stays at 2.
    QTest::qWait(200);
    EXPECT_EQ(stateSets(), 2);
    EXPECT_EQ(feedback(), QStringLiteral("Waiting for purifier confirmation…"));
    // The deadline runs only on the manual scheduler; without this step the dashboard would stay
    // busy.
    letTheDeadlinePass();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !controller->dashboard().busy(); }, 20000));
    EXPECT_EQ(outcome(), QStringLiteral("failure"));
    EXPECT_EQ(feedback(), kUnconfirmed);

    // A request made for a purifier that is no longer the selected one is not sent.
    controller->send(power(true, kAway));
    EXPECT_EQ(feedback(),
              QStringLiteral("The selected purifier changed. Reopen the control and try again."));
    // The request is refused before it is sent, so no lock is taken.
    EXPECT_FALSE(controller->dashboard().busy());
}

TEST_F(ControllerCommandsPeerTest, ASelectionChangeWhilePendingLeavesTheFeedbackEmpty) {
    purifier->setBehaviour(test::SimulatedPurifier::Behaviour::Ignore);
    controller->send(power(true));
    ASSERT_TRUE(purifier->waitForCommands(QStringLiteral("STATE-SET"), 1));
    // The selection changes while the command waits. The wait still ends as a failure, but the
    // feedback stays empty because it belonged to the old selection.
    controller->select(kAway);
    letTheDeadlinePass();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !controller->dashboard().busy(); }, 20000));
    EXPECT_EQ(outcome(), QStringLiteral("failure"));
    EXPECT_EQ(feedback(), std::nullopt);
}

TEST_F(ControllerCommandsPeerTest, ABrokerThatDiesWhileAChangeWaitsFailsIt) {
    purifier->setBehaviour(test::SimulatedPurifier::Behaviour::Ignore);
    controller->send(power(true));
    ASSERT_TRUE(purifier->waitForCommands(QStringLiteral("STATE-SET"), 1));
    // Killing the broker drops the link. The wait then fails without the scheduler being advanced,
    // and the session reports itself disconnected.
    broker->kill();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !controller->dashboard().busy(); }, 30000));
    EXPECT_EQ(outcome(), QStringLiteral("failure"));
    EXPECT_TRUE(feedback().has_value());
    EXPECT_FALSE(controller->devices().session(kSerial)->snapshot().connected);
}

TEST_F(ControllerCommandsPeerTest, TrayFailureLineIsClearedByAConfirmedChange) {
    StatusMenu& menu = *controller->statusMenu();
    purifier->setBehaviour(test::SimulatedPurifier::Behaviour::Ignore);
    menu.send(power(true, kSerial));
    EXPECT_FALSE(controller->dashboard().busy()) << "tray commands take no dashboard lock";
    ASSERT_TRUE(purifier->waitForCommands(QStringLiteral("STATE-SET"), 1));
    letTheDeadlinePass();
    // The tray's failure text differs from the dashboard's kUnconfirmed and points the user to the
    // app.
    ASSERT_TRUE(QTest::qWaitFor([&] { return menu.message.has_value(); }, 20000));
    EXPECT_EQ(menu.message,
              QStringLiteral("Change not confirmed. Open Nimbral to check the connection."));

    // The line shows when the menu opens next.
    menu.rebuild();
    QStringList titles;
    for (const QAction* action : menu.menu()->actions()) {
        titles << action->text();
    }
    EXPECT_TRUE(titles.contains(*menu.message));

    purifier->setBehaviour(test::SimulatedPurifier::Behaviour::Apply);
    menu.message = QStringLiteral("still failing"); // as left by a command the menu sent earlier
    // Sends through the manager directly and passes its outcome to menuOutcome. A confirmed change
    // then clears the leftover line.
    controller->devices().handleOutcome(power(true, kSerial), [&](auto error, const auto& message) {
        controller->menuOutcome(error, message);
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return !menu.message.has_value(); }, 10000));
}

TEST_F(ControllerCommandsPeerTest, AnotherProcessTurnsThePowerOnOverTheBridge) {
    QProcess call;
    // NIMBRAL_BRIDGE_CALL names a separate program that takes the socket, device, switch value and
    // action, and prints the reply as JSON.
    call.start(QStringLiteral(NIMBRAL_BRIDGE_CALL),
               {QStringLiteral("--socket"), scratch.file(QStringLiteral("nimbral.sock")),
                QStringLiteral("--device"), kSerial, QStringLiteral("--enabled"),
                QStringLiteral("on"), QStringLiteral("set_power")});
    ASSERT_TRUE(call.waitForStarted(10000));
    // Polls the state instead of calling waitForFinished because qWaitFor keeps this process's
    // event loop running, and that loop is what lets the app serve the bridge.
    ASSERT_TRUE(QTest::qWaitFor([&] { return call.state() == QProcess::NotRunning; }, 20000));
    // Reading stdout here would drain it, but this read runs only when the assertion fails, so the
    // read below still gets the reply.
    ASSERT_EQ(call.exitCode(), 0) << call.readAllStandardOutput().toStdString();
    const QJsonObject reply =
        QJsonDocument::fromJson(call.readAllStandardOutput().trimmed()).object();
    EXPECT_FALSE(reply.contains(QStringLiteral("error")));
    // The reply carries the device list; its first entry must hold the new state.
    const QJsonObject device = reply.value(QStringLiteral("devices")).toArray().at(0).toObject();
    EXPECT_EQ(device.value(QStringLiteral("state")).toObject().value(QStringLiteral("fpwr")),
              QStringLiteral("ON"));
    EXPECT_EQ(purifier->state().value(QStringLiteral("fpwr")), QStringLiteral("ON"));
    // A bridge request takes no dashboard lock.
    EXPECT_FALSE(controller->dashboard().busy());
}

} // namespace
} // namespace nimbral
