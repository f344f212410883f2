#pragma once

// A real avahi-daemon in a private network with a purifier to announce, shared by the
// discovery peer tests and their measurement in tests/bench.
#include "app/coordinator/devices/device_manager.h"
#include "app/coordinator/discovery/avahi_browser.h"
#include "app/coordinator/settings/user_defaults.h"
#include "core/link/dyson_connection.h"
#include "tests/support/avahi_namespace.h"
#include "tests/support/fake_clock.h"
#include "tests/support/manual_scheduler.h"
#include "tests/support/fake_network_monitor.h"
#include "tests/support/fake_sleep_monitor.h"
#include "tests/support/mosquitto_broker.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/simulated_purifier.h"

#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace nimbral::discovery_fixture {

using test::AvahiNamespace;

inline const QString kSerial = QStringLiteral("AB1-EU-12345");
inline const QString kProduct = QStringLiteral("438K");
inline const QString kCredential = QStringLiteral("bG9jYWwtZGlzY292ZXJ5LWNyZWRlbnRpYWw=");
inline const QString kUnavailable = QStringLiteral(
    "Network discovery is unavailable. Make sure the Avahi service (avahi-daemon) is running.");

inline const QMap<QString, QString> kState = {{QStringLiteral("fpwr"), QStringLiteral("OFF")},
                                              {QStringLiteral("auto"), QStringLiteral("OFF")},
                                              {QStringLiteral("fnsp"), QStringLiteral("0004")}};

// A real avahi-daemon in a private network: mosquitto and the simulated purifier on
// 10.77.0.1, the purifier announced with avahi-publish, and the device manager on the real
// Avahi browser and the real link. The network is IPv4 only unless a fixture derived from
// this one asks for both families before SetUp.
class DiscoveryPeerTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!AvahiNamespace::inside()) {
            if (const std::optional<QString> reason = AvahiNamespace::runInside()) {
                GTEST_SKIP() << reason->toStdString();
            }
            outside = true;
            return;
        }
        net = std::make_unique<AvahiNamespace>(scratch.path(), families);
        ASSERT_TRUE(net->ready());
        ASSERT_TRUE(net->startDaemon());
        startBroker(AvahiNamespace::kAddress);
    }

    // Starts mosquitto listening on `address` alone, and the simulated purifier on it, in
    // place of the ones before.
    void startBroker(const QString& address) {
        purifier.reset();
        broker.reset();
        broker = std::make_unique<test::MosquittoBroker>(
            scratch.path(), test::MosquittoBroker::Options{address, {{kSerial, kCredential}}, {}});
        ASSERT_TRUE(broker->start());
        purifier = std::make_unique<test::SimulatedPurifier>(test::SimulatedPurifier::Options{
            address, test::MosquittoBroker::kPort, kProduct, kSerial, kCredential, kState, {}});
        ASSERT_TRUE(purifier->start());
    }

    // The manager's tick and session deadlines run on `scheduler`.
    void startManager(TaskScheduler& scheduler = TaskScheduler::main()) {
        defaults = std::make_unique<UserDefaults>(scratch.file(QStringLiteral("defaults.conf")));
        DeviceManager::Services services;
        services.browser = std::make_unique<AvahiBrowser>();
        services.sleepMonitor = std::make_unique<test::FakeSleepMonitor>(sleepCalls);
        services.networkMonitor = std::make_unique<test::FakeNetworkMonitor>(networkCalls);
        services.transports = [](const PairedDevice& device, bool cloud) {
            return std::make_unique<DysonConnection>(cloud ? device.cloud : std::nullopt);
        };
        services.scheduler = &scheduler;
        manager = std::make_unique<DeviceManager>(*defaults, std::move(services));
        manager->start({PairedDevice(kSerial, QStringLiteral("Study"), kProduct, kCredential)});
    }

    bool live() {
        const std::shared_ptr<DeviceSession> session = manager->session(kSerial);
        return session && session->snapshot().connected && !session->snapshot().stale();
    }

    AvahiNamespace::Families families = AvahiNamespace::Families::ipv4;
    bool outside = false;
    test::ScratchDir scratch;
    std::unique_ptr<AvahiNamespace> net;
    std::unique_ptr<test::MosquittoBroker> broker;
    std::unique_ptr<test::SimulatedPurifier> purifier;
    test::FakeSleepMonitor::Calls sleepCalls;
    test::FakeNetworkMonitor::Calls networkCalls;
    // For a manager whose tick must not run: nothing ever advances it. Declared before the
    // manager, which it outlives.
    test::FakeClock heldClock;
    test::ManualScheduler heldScheduler{heldClock};
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<DeviceManager> manager;
};

} // namespace nimbral::discovery_fixture
