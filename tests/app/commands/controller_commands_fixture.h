/*
 * Starts a real controller against a real MQTT broker and a simulated purifier, for end-to-end
 * command tests. SetUp starts a mosquitto broker on a loopback address. It then starts a simulated
 * purifier that logs into that broker with the shared serial and credential. Last it starts the
 * controller, whose pairing store lists that purifier and one that never appears, and it selects
 * the purifier only once the purifier's session holds fresh state. The order matters: the purifier
 * needs the running broker, and the selection needs a finished pairing load and a live session.
 * Deadlines advance only through the manual scheduler, so tests end a wait with letTheDeadlinePass
 * instead of sleeping.
 */
#pragma once

// The launched app with a purifier on the network, shared by the command path's peer tests and
// its measurement in tests/bench.
#include "app/controller/controller.h"
#include "tests/app/controller/controller_options.h"

#include "app/coordinator/devices/device_manager.h"
#include "app/coordinator/pairing/pairing_store.h"
#include "app/windows/tray/status_menu.h"
#include "core/session/device_session.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_device_services.h"
#include "tests/support/fake_notification_server.h"
#include "tests/support/loopback_address.h"
#include "tests/support/manual_scheduler.h"
#include "tests/support/mosquitto_broker.h"
#include "tests/support/private_session_bus.h"
#include "tests/support/qt_printers.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/simulated_purifier.h"

#include <QAction>
#include <QDir>
#include <QJsonArray>
#include <QMainWindow>
#include <QMenu>
#include <QEventLoop>
#include <QJsonDocument>
#include <QProcess>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace nimbral::commands_fixture {

// The broker admits this serial and the purifier announces it. SetUp joins it to kProduct with an
// underscore to form the name the browser resolves.
inline const QString kSerial = QStringLiteral("NK6-EU-MHA0003C");
inline const QString kAway = QStringLiteral("NK6-EU-MHA0009Z"); // paired, never on the network
inline const QString kProduct = QStringLiteral("438K");
// Shared by the broker, the purifier and the pairing, so the login matches. Only its equality
// across the three matters.
inline const QString kCredential = QStringLiteral("Y24shWMmXH5yCYGvAFZaWIGbgwMvWGy=");
// The dashboard feedback the tests expect when the deadline ends a wait without confirmation.
inline const QString kUnconfirmed =
    QStringLiteral("Change not confirmed. Refresh before retrying.");

// The pairing as the keyring would give it at launch; saves succeed.
class ListedPairingStore final : public PairingStore {
public:
    // Hands back the same list on every load; nothing it is given to save changes it.
    explicit ListedPairingStore(QList<PairedDevice> devices) : devices_(std::move(devices)) {}
    // Answers on a later event-loop turn rather than inside load(), so the controller sees an
    // asynchronous load. The init-capture takes a copy of the list.
    void load(std::function<void(PairingLoad)> done) override {
        QTimer::singleShot(0, [done = std::move(done), devices = devices_] {
            done(PairingLoad{devices, std::nullopt});
        });
    }
    void save(const QList<PairedDevice>&,
              std::function<void(std::optional<PairingError>)> done) override {
        // Save and remove always report success, one event-loop turn later.
        QTimer::singleShot(0, [done = std::move(done)] { done(std::nullopt); });
    }
    void remove(std::function<void(std::optional<PairingError>)> done) override {
        QTimer::singleShot(0, [done = std::move(done)] { done(std::nullopt); });
    }

private:
    QList<PairedDevice> devices_;
};

// With no deviceID the request goes to the selected purifier; the tests send power(true) and
// expect the selected serial to switch on.
inline ControlRequest power(bool on, std::optional<QString> deviceID = std::nullopt) {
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
        // Runs first, before the broker, purifier or controller is made.
        test::usePrivateSessionBus();
        broker = std::make_unique<test::MosquittoBroker>(
            scratch.file(QStringLiteral("broker")),
            test::MosquittoBroker::Options{address.address(), {{kSerial, kCredential}}, {}});
        // Makes the broker's directory after the broker object is built and before start().
        QDir().mkpath(scratch.file(QStringLiteral("broker")));
        ASSERT_TRUE(broker->start());
        // The purifier starts with fpwr OFF, so a set_power ON in the tests is a real change that
        // the purifier must report back.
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

        // takeWithRealLinks gives the controller real links, so commands travel through the broker
        // to the purifier rather than to fakes.
        auto deviceServices = [this] {
            return services.takeWithRealLinks();
        };
        Controller::Options options =
            test::controllerOptions(scratch.file(QStringLiteral("defaults.conf")),
                                    scratch.file(QStringLiteral("data")), deviceServices, notes);
        // The bridge listens here. The bridge-call process in the peer tests is given this same
        // path.
        options.socketPath = scratch.file(QStringLiteral("nimbral.sock"));
        // kAway is paired but never resolved on the network, so a request for it names a paired
        // purifier that is not the selected one.
        options.pairingStore = [] {
            return std::make_unique<ListedPairingStore>(QList<PairedDevice>{
                PairedDevice(kSerial, QStringLiteral("Study"), kProduct, kCredential),
                PairedDevice(kAway, QStringLiteral("Cellar"), kProduct, kCredential)});
        };
        controller = std::make_unique<Controller>(options);
        ASSERT_TRUE(controller->start());
        // The pairing store answers a turn later; SetUp waits for that answer before it resolves
        // the purifier on the network.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !controller->pairingLoading(); }, 10000));
        // Announces the purifier to the fake browser under product_serial at the broker's address.
        services.browser().resolve(kProduct + QLatin1Char('_') + kSerial, address.address());
        // Waits up to 10 s for a session with non-stale state, so the first command has fresh
        // state to be confirmed against.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                const auto session = controller->devices().session(kSerial);
                return session && !session->snapshot().stale();
            },
            10000));
        controller->select(kSerial);
        ASSERT_EQ(controller->currentSerial(), kSerial);
    }

    void TearDown() override {
        // A failed assertion in SetUp can leave the controller unmade.
        if (controller) {
            controller->stop();
        }
    }

    // Sends from the dashboard and runs the event loop until its outcome.
    void sendAndWait(const ControlRequest& request) {
        controller->send(request);
        // busy() is the dashboard's lock for one command at a time; it clears once the outcome is
        // known, so it serves as the end of the wait.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !controller->dashboard().busy(); }, 10000));
    }
    // Lets the session's confirmation deadline pass.
    void letTheDeadlinePass() { scheduler.advance(DeviceManager::kSessionTimeout + 0.5); }

    std::optional<QString> feedback() const { return controller->dashboard().feedback(); }
    QString outcome() const { return controller->dashboard().commandOutcome(); }
    // Counts every STATE-SET the purifier received, including ones it ignored.
    int stateSets() const { return purifier->commandCount(QStringLiteral("STATE-SET")); }

    // Members are built in declaration order: the clock first, then the scheduler that reads it,
    // then the services that use the scheduler. They are destroyed in reverse, so the controller
    // goes before everything it uses.
    test::InstalledFakeClock time;
    test::ManualScheduler scheduler{time.clock};
    test::FakeDeviceServices services{scheduler};
    test::LoopbackAddress address{60, 69};
    test::ScratchDir scratch;
    std::unique_ptr<test::MosquittoBroker> broker;
    std::unique_ptr<test::SimulatedPurifier> purifier;
    test::FakeNotificationServer::Calls notes;
    std::unique_ptr<Controller> controller;
};

} // namespace nimbral::commands_fixture
