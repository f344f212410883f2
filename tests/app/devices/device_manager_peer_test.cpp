/*
 * Runs the device manager on real links against an MQTT broker and a simulated purifier on
 * loopback addresses; for the cloud case a CONNECT proxy carries the cloud link to the same
 * broker. Discovery, sleep and network monitors are fakes, and time moves only through the fake
 * clock and the manual scheduler, so each test steps through fallback and staleness deadlines by
 * hand while the traffic itself is real. startPeers must run first, directly or through
 * liveOnTheLocalNetwork.
 */
#include "app/coordinator/devices/device_manager.h"
#include "app/coordinator/settings/user_defaults.h"
#include "core/link/dyson_connection.h"
#include "ipc/local_bridge_client.h"
#include "ipc/local_bridge_server.h"
#include "tests/core/link_test_support.h"
#include "tests/support/connect_proxy.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_network_monitor.h"
#include "tests/support/fake_service_browser.h"
#include "tests/support/fake_sleep_monitor.h"
#include "tests/support/loopback_address.h"
#include "tests/support/manual_scheduler.h"
#include "tests/support/mosquitto_broker.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/simulated_purifier.h"
#include "tests/support/test_certificates.h"

#include <QHostAddress>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace nimbral {
namespace {

const QString kPeerSerial = QStringLiteral("NK6-EU-PEER001A");
const QString kPeerProduct = QStringLiteral("438K");
const QString kPeerCredential = QStringLiteral("cGFgyr14KEC8ZKZuBKAiejKhKOc=");
const QMap<QString, QString> kPeerState = {{QStringLiteral("fpwr"), QStringLiteral("OFF")},
                                           {QStringLiteral("auto"), QStringLiteral("OFF")},
                                           {QStringLiteral("fnsp"), QStringLiteral("0004")}};

// mosquitto with its TLS WebSocket listener as both the purifier's own broker and the cloud
// broker (reached through a CONNECT proxy under the production host name), the simulated
// purifier, and a device manager on the real links with a fake browser, a fake clock and
// a manual scheduler.
class DeviceManagerPeerTest : public ::testing::Test {
protected:
    // time is declared before scheduler, so the clock the scheduler reads already exists here.
    DeviceManagerPeerTest() : scheduler(time.clock) {}

    // The broker takes a WebSocket listener only for a test that reaches the cloud: such
    // brokers take turns on this machine.
    void startPeers(bool cloud) {
        test::MosquittoBroker::Options options{
            address.address(), {{kPeerSerial, kPeerCredential}}, {}};
        if (cloud) {
            options.webSocketHostName = test::kCloudEndpoint;
        }
        broker = std::make_unique<test::MosquittoBroker>(scratch.path(), options);
        // An ASSERT here returns only from startPeers, which is why callers check HasFatalFailure
        // before going on.
        ASSERT_TRUE(broker->start());
        purifier = std::make_unique<test::SimulatedPurifier>(
            test::SimulatedPurifier::Options{address.address(),
                                             test::MosquittoBroker::kPort,
                                             kPeerProduct,
                                             kPeerSerial,
                                             kPeerCredential,
                                             kPeerState,
                                             {}});
        ASSERT_TRUE(purifier->start());
        // The route stays empty for a local-only test, so the transport factory below never builds
        // a cloud link then.
        std::optional<CloudTestRoute> route;
        if (cloud) {
            proxy = std::make_unique<test::ConnectProxy>(QHostAddress(address.address()),
                                                         test::MosquittoBroker::kWebSocketPort);
            // The proxy forwards CONNECT requests to the broker's WebSocket port, and the cloud
            // link trusts the broker's own certificate authority.
            route = CloudTestRoute{proxy->proxy(), {broker->certificates()->authority()}};
        }

        DeviceManager::Services services;
        auto browser = std::make_unique<test::FakeServiceBrowser>(browserCalls);
        this->browser = browser.get();
        services.browser = std::move(browser);
        services.sleepMonitor = std::make_unique<test::FakeSleepMonitor>(sleepCalls);
        services.networkMonitor = std::make_unique<test::FakeNetworkMonitor>(networkCalls);
        services.scheduler = &scheduler;
        // Captures route by value; a cloud link needs both viaCloud and a route, and reads the
        // device's cloud credentials, which paired() sets.
        services.transports = [route](const PairedDevice& device,
                                      bool viaCloud) -> std::unique_ptr<PurifierTransport> {
            if (viaCloud && route) {
                return std::make_unique<DysonConnection>(*device.cloud, *route);
            }
            return std::make_unique<DysonConnection>();
        };
        manager = std::make_unique<DeviceManager>(defaults, std::move(services));
        manager->start({});
    }

    PairedDevice paired() const {
        PairedDevice device(kPeerSerial, QStringLiteral("Study"), kPeerProduct, kPeerCredential);
        device.cloud = test::testCloudCredentials();
        return device;
    }

    // Turns the event loop until the link's attempt has ended one way or the other.
    bool settled() {
        // Polls for up to 30 000 ms of real time, turning the event loop so the link's network
        // work can finish; false means the attempt never ended.
        return QTest::qWaitFor(
            [this] {
                const auto session = manager->session(kPeerSerial);
                return session && !session->connecting();
            },
            30'000);
    }
    bool live() {
        return QTest::qWaitFor(
            [this] {
                const auto session = manager->session(kPeerSerial);
                return session && session->snapshot().connected && !session->snapshot().stale();
            },
            30'000);
    }
    // The purifier found at the broker's address, live on its local link.
    bool liveOnTheLocalNetwork() {
        startPeers(false);
        if (HasFatalFailure()) {
            return false;
        }
        // Announces the service name, product then serial, at the broker's address as discovery
        // would, before load so the first attempt goes local.
        browser->resolve(QStringLiteral("438K_") + kPeerSerial, address.address());
        manager->load({paired()});
        return live();
    }
    bool onCloud() const { return manager->remoteDevices().contains(kPeerSerial); }

    test::InstalledFakeClock time;
    test::ManualScheduler scheduler;
    test::LoopbackAddress address{40, 49};
    test::LoopbackAddress nowhere{40, 49}; // announced, but nothing listens there
    test::ScratchDir scratch;
    UserDefaults defaults{scratch.file(QStringLiteral("defaults.conf"))};
    std::unique_ptr<test::MosquittoBroker> broker;
    std::unique_ptr<test::SimulatedPurifier> purifier;
    std::unique_ptr<test::ConnectProxy> proxy;
    test::FakeServiceBrowser::Calls browserCalls;
    test::FakeSleepMonitor::Calls sleepCalls;
    test::FakeNetworkMonitor::Calls networkCalls;
    test::FakeServiceBrowser* browser = nullptr;
    std::unique_ptr<DeviceManager> manager;
};

TEST_F(DeviceManagerPeerTest, AutomaticPurifierFallsBackToTheCloudAndReturnsToItsLocalLink) {
    startPeers(true);
    if (HasFatalFailure()) {
        return;
    }
    defaults.setConnectionPreferences({{kPeerSerial, QStringLiteral("automatic")}});
    browser->resolve(QStringLiteral("438K_") + kPeerSerial, nowhere.address());
    manager->load({paired()});
    ASSERT_FALSE(onCloud());
    ASSERT_TRUE(settled());
    EXPECT_FALSE(manager->session(kPeerSerial)->snapshot().connected);

    // 29.9 s of failed local attempts: still local, and tried again.
    scheduler.advance(29.9);
    // Only the scheduler moved, 29.9 s, short of the 30 s window; reconcile is called by hand to
    // make the retry happen.
    manager->reconcile();
    EXPECT_FALSE(onCloud());
    ASSERT_TRUE(settled());

    // The tick at 30 s moves it to the cloud, which goes live through the proxy.
    scheduler.advance(0.1);
    // 0.1 s more reaches 30.0 s, and the tick the scheduler fires there switches the session to
    // the cloud.
    ASSERT_TRUE(onCloud());
    ASSERT_TRUE(live()) << broker->log().toStdString();
    EXPECT_EQ(manager->session(kPeerSerial)->snapshot().status,
              QStringLiteral("Connected · Dyson cloud"));
    // The proxy saw one CONNECT, to the cloud host name on port 443, though the broker it reached
    // listens on its own WebSocket port.
    EXPECT_EQ(proxy->requestedTargets(), QStringList{test::kCloudEndpoint + ":443"});

    // 300 s later: back to the local link, whose attempts start a new window.
    scheduler.advance(299.0);
    EXPECT_TRUE(onCloud());
    // 299 + 1 = 300 s on the cloud: this tick returns it to the local link, whose address still
    // has nothing listening.
    scheduler.advance(1.0);
    EXPECT_FALSE(onCloud());
    ASSERT_TRUE(settled());
    scheduler.advance(29.0);
    manager->reconcile();
    EXPECT_FALSE(onCloud());
    scheduler.advance(1.0);
    // 29 + 1 s into the new local window: the same 30 s rule sends it back to the cloud.
    EXPECT_TRUE(onCloud());
}

TEST_F(DeviceManagerPeerTest, SessionQuietFor91SecondsIsRebuiltAndGoesLiveAgain) {
    ASSERT_TRUE(liveOnTheLocalNetwork());
    const std::shared_ptr<DeviceSession> first = manager->session(kPeerSerial);

    // Only the clock moves, so no scheduled tick runs; reconcile is called by hand after each
    // step.
    time.clock.advance(90.0);
    manager->reconcile();
    // 90 s without a report keeps the session; at 91 s it is replaced.
    EXPECT_EQ(manager->session(kPeerSerial), first);
    time.clock.advance(1.0);
    manager->reconcile();
    EXPECT_NE(manager->session(kPeerSerial), first);
    // The replaced session ends disconnected, and its replacement reconnects to the still-running
    // purifier.
    EXPECT_EQ(first->snapshot().status, QStringLiteral("Disconnected"));
    ASSERT_TRUE(live());
}

TEST_F(DeviceManagerPeerTest, SetPowerFromTheBridgeIsConfirmedByThePurifier) {
    ASSERT_TRUE(liveOnTheLocalNetwork());

    LocalBridgeServer server;
    const QString socket = scratch.file(QStringLiteral("bridge.sock"));
    server.start(socket, [this](ControlRequest request, LocalBridgeServer::ReplyCallback reply) {
        manager->handle(request, [reply](const ControlReply& answer) { reply(answer); });
    });

    ControlRequest on;
    on.action = QStringLiteral("set_power");
    on.deviceID = kPeerSerial;
    on.enabled = true;
    std::optional<ControlReply> reply;
    std::atomic<bool> done = false;
    // LocalBridgeClient::call blocks, so it runs on another thread while the main thread turns the
    // event loop the server and manager need; a ControlException leaves reply empty, failing the
    // check below.
    std::thread caller([&] {
        try {
            reply = LocalBridgeClient::call(on, socket);
        } catch (const ControlException&) {
        }
        done = true;
    });
    const bool answered = QTest::qWaitFor([&] { return done.load(); }, 30'000);
    // Joined before the server stops and before any ASSERT can return, so the thread never writes
    // to reply or done after they go out of scope.
    caller.join();
    server.stop();
    ASSERT_TRUE(answered);
    ASSERT_TRUE(reply);
    // The streamed message is only built when the check fails, which is when error holds a value
    // to dereference.
    EXPECT_FALSE(reply->error) << rawValue(*reply->error).toStdString();
    ASSERT_TRUE(reply->devices);
    EXPECT_EQ(reply->devices->front().state.value("fpwr"), QStringLiteral("ON"));
    // Checks the simulated purifier's own state too, so a reply that only echoed the request would
    // not pass.
    EXPECT_EQ(purifier->state().value("fpwr"), QStringLiteral("ON"));
}

} // namespace
} // namespace nimbral
