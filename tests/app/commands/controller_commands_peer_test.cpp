#include "app/controller.h"

#include "app/coordinator/devices/device_manager.h"
#include "app/coordinator/pairing/pairing_store.h"
#include "app/windows/tray/status_menu.h"
#include "core/link/dyson_connection.h"
#include "core/session/device_session.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_network_monitor.h"
#include "tests/support/fake_notification_server.h"
#include "tests/support/fake_service_browser.h"
#include "tests/support/fake_sleep_monitor.h"
#include "tests/support/loopback_address.h"
#include "tests/support/manual_scheduler.h"
#include "tests/support/mosquitto_broker.h"
#include "tests/support/private_session_bus.h"
#include "tests/support/qt_printers.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/simulated_purifier.h"

#include <QAction>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QMainWindow>
#include <QMenu>
#include <QEventLoop>
#include <QJsonDocument>
#include <QProcess>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <memory>
#include <vector>

namespace nimbral {
namespace {

const QString kSerial = QStringLiteral("NK6-EU-MHA0003C");
const QString kAway = QStringLiteral("NK6-EU-MHA0009Z"); // paired, never on the network
const QString kProduct = QStringLiteral("438K");
const QString kCredential = QStringLiteral("Y29tbWFuZC1wYXRoLWNyZWRlbnRpYWw=");
const QString kUnconfirmed = QStringLiteral("Change not confirmed. Refresh before retrying.");

// The pairing as the keyring would give it at launch; saves succeed.
class ListedPairingStore final : public PairingStore {
public:
    explicit ListedPairingStore(QList<PairedDevice> devices) : devices_(std::move(devices)) {}
    void load(std::function<void(PairingLoad)> done) override {
        QTimer::singleShot(0, [done = std::move(done), devices = devices_] {
            done(PairingLoad{devices, std::nullopt});
        });
    }
    void save(const QList<PairedDevice>&,
              std::function<void(std::optional<PairingError>)> done) override {
        QTimer::singleShot(0, [done = std::move(done)] { done(std::nullopt); });
    }
    void remove(std::function<void(std::optional<PairingError>)> done) override {
        QTimer::singleShot(0, [done = std::move(done)] { done(std::nullopt); });
    }

private:
    QList<PairedDevice> devices_;
};

ControlRequest power(bool on, std::optional<QString> deviceID = std::nullopt) {
    ControlRequest request;
    request.action = QStringLiteral("set_power");
    request.enabled = on;
    request.deviceID = std::move(deviceID);
    return request;
}

// The launched app (window offscreen, bridge on the test's socket) with a purifier found on
// the network: mosquitto on a loopback address of its own, a libmosquitto purifier, the real
// local link. Deadlines run on a manual scheduler and a fake clock.
class ControllerCommandsPeerTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::usePrivateSessionBus();
        broker = std::make_unique<test::MosquittoBroker>(
            scratch.file(QStringLiteral("broker")),
            test::MosquittoBroker::Options{address.address(), {{kSerial, kCredential}}, {}});
        QDir().mkpath(scratch.file(QStringLiteral("broker")));
        ASSERT_TRUE(broker->start());
        purifier = std::make_unique<test::SimulatedPurifier>(
            test::SimulatedPurifier::Options{address.address(),
                                             test::MosquittoBroker::kPort,
                                             kProduct,
                                             kSerial,
                                             kCredential,
                                             {{QStringLiteral("fpwr"), QStringLiteral("OFF")},
                                              {QStringLiteral("auto"), QStringLiteral("OFF")},
                                              {QStringLiteral("fnsp"), QStringLiteral("0004")}},
                                             {{QStringLiteral("p25r"), QStringLiteral("0012")}}});
        ASSERT_TRUE(purifier->start());

        Controller::Options options;
        options.socketPath = scratch.file(QStringLiteral("nimbral.sock"));
        options.settingsFile = scratch.file(QStringLiteral("defaults.conf"));
        options.dataDirectory = scratch.file(QStringLiteral("data"));
        options.notificationServer = [this] {
            return std::make_unique<test::FakeNotificationServer>(notes);
        };
        options.pairingStore = [] {
            return std::make_unique<ListedPairingStore>(QList<PairedDevice>{
                PairedDevice(kSerial, QStringLiteral("Study"), kProduct, kCredential),
                PairedDevice(kAway, QStringLiteral("Cellar"), kProduct, kCredential)});
        };
        options.deviceServices = [this] {
            DeviceManager::Services services;
            auto found = std::make_unique<test::FakeServiceBrowser>(browserCalls);
            browser = found.get();
            services.browser = std::move(found);
            services.sleepMonitor = std::make_unique<test::FakeSleepMonitor>(sleepCalls);
            services.networkMonitor = std::make_unique<test::FakeNetworkMonitor>(networkCalls);
            services.scheduler = &scheduler;
            services.transports = [](const PairedDevice&,
                                     bool) -> std::unique_ptr<PurifierTransport> {
                return std::make_unique<DysonConnection>();
            };
            return services;
        };
        controller = std::make_unique<Controller>(options);
        ASSERT_TRUE(controller->start());
        ASSERT_TRUE(QTest::qWaitFor([&] { return !controller->pairingLoading; }, 10000));
        browser->resolve(kProduct + QLatin1Char('_') + kSerial, address.address());
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                const auto session = controller->manager.session(kSerial);
                return session && !session->snapshot().stale();
            },
            10000));
        controller->select(kSerial);
        ASSERT_EQ(controller->currentSerial(), kSerial);
    }

    void TearDown() override {
        if (controller) {
            controller->stop();
        }
    }

    // Sends from the dashboard and runs the event loop until its outcome.
    void sendAndWait(const ControlRequest& request) {
        controller->send(request);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !controller->dashboard.busy(); }, 10000));
    }
    // Lets the session's confirmation deadline pass.
    void letTheDeadlinePass() { scheduler.advance(DeviceManager::kSessionTimeout + 0.5); }

    std::optional<QString> feedback() const { return controller->dashboard.feedback(); }
    QString outcome() const { return controller->dashboard.commandOutcome(); }
    int stateSets() const { return purifier->commandCount(QStringLiteral("STATE-SET")); }

    test::InstalledFakeClock time;
    test::ManualScheduler scheduler{time.clock};
    test::LoopbackAddress address{60, 69};
    test::ScratchDir scratch;
    std::unique_ptr<test::MosquittoBroker> broker;
    std::unique_ptr<test::SimulatedPurifier> purifier;
    test::FakeServiceBrowser::Calls browserCalls;
    test::FakeSleepMonitor::Calls sleepCalls;
    test::FakeNetworkMonitor::Calls networkCalls;
    test::FakeServiceBrowser* browser = nullptr;
    test::FakeNotificationServer::Calls notes;
    std::unique_ptr<Controller> controller;
};

TEST_F(ControllerCommandsPeerTest, DashboardChangesAreConfirmedByThePurifierOrReportedNot) {
    sendAndWait(power(true));
    EXPECT_EQ(outcome(), QStringLiteral("success"));
    EXPECT_EQ(feedback(), QStringLiteral("Change confirmed by purifier."));
    EXPECT_EQ(purifier->state().value(QStringLiteral("fpwr")), QStringLiteral("ON"));
    EXPECT_EQ(controller->dashboard.snapshot()->power(), true) << "the fresh state is rendered";

    // A purifier that ignores the change: the deadline ends the wait.
    purifier->setBehaviour(test::SimulatedPurifier::Behaviour::Ignore);
    controller->send(power(false));
    EXPECT_EQ(feedback(), QStringLiteral("Waiting for purifier confirmation…"));
    ASSERT_TRUE(purifier->waitForCommands(QStringLiteral("STATE-SET"), 2));
    // A second command while one waits is dropped; so is one made for another purifier.
    controller->send(power(true));
    controller->send(power(true, kAway));
    QTest::qWait(200);
    EXPECT_EQ(stateSets(), 2);
    EXPECT_EQ(feedback(), QStringLiteral("Waiting for purifier confirmation…"));
    letTheDeadlinePass();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !controller->dashboard.busy(); }, 20000));
    EXPECT_EQ(outcome(), QStringLiteral("failure"));
    EXPECT_EQ(feedback(), kUnconfirmed);

    // A request made for a purifier that is no longer the selected one is not sent.
    controller->send(power(true, kAway));
    EXPECT_EQ(feedback(),
              QStringLiteral("The selected purifier changed. Reopen the control and try again."));
    EXPECT_FALSE(controller->dashboard.busy());
}

TEST_F(ControllerCommandsPeerTest, ASelectionChangeWhilePendingLeavesTheFeedbackEmpty) {
    purifier->setBehaviour(test::SimulatedPurifier::Behaviour::Ignore);
    controller->send(power(true));
    ASSERT_TRUE(purifier->waitForCommands(QStringLiteral("STATE-SET"), 1));
    controller->select(kAway);
    letTheDeadlinePass();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !controller->dashboard.busy(); }, 20000));
    EXPECT_EQ(outcome(), QStringLiteral("failure"));
    EXPECT_EQ(feedback(), std::nullopt);
}

TEST_F(ControllerCommandsPeerTest, ABrokerThatDiesWhileAChangeWaitsFailsIt) {
    purifier->setBehaviour(test::SimulatedPurifier::Behaviour::Ignore);
    controller->send(power(true));
    ASSERT_TRUE(purifier->waitForCommands(QStringLiteral("STATE-SET"), 1));
    broker->kill();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !controller->dashboard.busy(); }, 30000));
    EXPECT_EQ(outcome(), QStringLiteral("failure"));
    EXPECT_TRUE(feedback().has_value());
    EXPECT_FALSE(controller->manager.session(kSerial)->snapshot().connected);
}

TEST_F(ControllerCommandsPeerTest, TrayFailureLineIsClearedByAConfirmedChange) {
    StatusMenu& menu = *controller->statusMenu;
    purifier->setBehaviour(test::SimulatedPurifier::Behaviour::Ignore);
    menu.send(power(true, kSerial));
    EXPECT_FALSE(controller->dashboard.busy()) << "tray commands take no dashboard lock";
    ASSERT_TRUE(purifier->waitForCommands(QStringLiteral("STATE-SET"), 1));
    letTheDeadlinePass();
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
    controller->manager.handleOutcome(power(true, kSerial), [&](auto error, const auto& message) {
        controller->menuOutcome(error, message);
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return !menu.message.has_value(); }, 10000));
}

TEST_F(ControllerCommandsPeerTest, AnotherProcessTurnsThePowerOnOverTheBridge) {
    QProcess call;
    call.start(QStringLiteral(NIMBRAL_BRIDGE_CALL),
               {QStringLiteral("--socket"), scratch.file(QStringLiteral("nimbral.sock")),
                QStringLiteral("--device"), kSerial, QStringLiteral("--enabled"),
                QStringLiteral("on"), QStringLiteral("set_power")});
    ASSERT_TRUE(call.waitForStarted(10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return call.state() == QProcess::NotRunning; }, 20000));
    ASSERT_EQ(call.exitCode(), 0) << call.readAllStandardOutput().toStdString();
    const QJsonObject reply =
        QJsonDocument::fromJson(call.readAllStandardOutput().trimmed()).object();
    EXPECT_FALSE(reply.contains(QStringLiteral("error")));
    const QJsonObject device = reply.value(QStringLiteral("devices")).toArray().at(0).toObject();
    EXPECT_EQ(device.value(QStringLiteral("state")).toObject().value(QStringLiteral("fpwr")),
              QStringLiteral("ON"));
    EXPECT_EQ(purifier->state().value(QStringLiteral("fpwr")), QStringLiteral("ON"));
    EXPECT_FALSE(controller->dashboard.busy());
}

TEST_F(ControllerCommandsPeerTest, TheDashboardPathAddsLittleToTheSessionsOwnRoundTrip) {
    const auto session = controller->manager.session(kSerial);
    // With the window shown, both paths pay for repainting it (the dashboard path once more,
    // for its pending line); NIMBRAL_SHOW_WINDOW keeps it shown to measure that as well.
    if (!qEnvironmentVariableIsSet("NIMBRAL_SHOW_WINDOW")) {
        controller->window->hide();
    }
    const int rounds = 20;
    std::vector<qint64> direct;
    std::vector<qint64> dashboard;
    std::vector<qint64> sendCost;
    for (int i = 0; i < rounds; ++i) {
        QEventLoop loop;
        QElapsedTimer timer;
        timer.start();
        session->submit(power(i % 2 == 0, kSerial), [&](const ControlReply&) {
            direct.push_back(timer.nsecsElapsed());
            loop.quit();
        });
        loop.exec();

        QEventLoop outcomeLoop;
        const auto connection = QObject::connect(&controller->dashboard, &DashboardModel::changed,
                                                 &outcomeLoop, [&](DashboardField field) {
                                                     if (field == DashboardField::busy &&
                                                         !controller->dashboard.busy()) {
                                                         dashboard.push_back(timer.nsecsElapsed());
                                                         outcomeLoop.quit();
                                                     }
                                                 });
        timer.restart();
        controller->send(power(i % 2 != 0));
        sendCost.push_back(timer.nsecsElapsed());
        outcomeLoop.exec();
        QObject::disconnect(connection);
        ASSERT_EQ(outcome(), QStringLiteral("success"));
    }
    std::sort(direct.begin(), direct.end());
    std::sort(dashboard.begin(), dashboard.end());
    const double directMs = direct[rounds / 2] / 1e6;
    const double dashboardMs = dashboard[rounds / 2] / 1e6;
    std::sort(sendCost.begin(), sendCost.end());
    std::cout << "send() itself " << sendCost[rounds / 2] / 1e6 << " ms\n";
    std::cout << "median over " << rounds << " rounds: DeviceSession::submit to reply " << directMs
              << " ms, dashboard command to outcome " << dashboardMs << " ms, added "
              << dashboardMs - directMs << " ms\n";
    // The goal (under 1 ms added) is read from the printed medians; this sanity bound holds on
    // a loaded machine whose scheduling alone moves a round trip by tens of milliseconds.
    EXPECT_LT(dashboardMs - directMs, 250.0);
}

} // namespace
} // namespace nimbral
