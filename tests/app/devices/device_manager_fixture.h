#pragma once

#include "app/coordinator/devices/device_manager.h"
#include "app/coordinator/settings/user_defaults.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_device_services.h"
#include "tests/support/manual_scheduler.h"
#include "tests/support/scratch_dir.h"

#include <gtest/gtest.h>

#include <memory>

namespace nimbral::test {

inline PairedDevice purifier(const QString& serial, bool withCloud = false,
                             const QString& product = QStringLiteral("438K")) {
    PairedDevice device(serial, QStringLiteral("Purifier ") + serial, product,
                        QStringLiteral("secret-") + serial);
    if (withCloud) {
        CloudCredentials cloud;
        cloud.Endpoint = QStringLiteral("a1b2c3-ats.iot.eu-west-1.amazonaws.com");
        cloud.IoTCredentials.ClientId = QStringLiteral("client-") + serial;
        cloud.IoTCredentials.CustomAuthorizerName = QStringLiteral("authorizer");
        cloud.IoTCredentials.TokenKey = QStringLiteral("token");
        cloud.IoTCredentials.TokenSignature = QStringLiteral("signature");
        cloud.IoTCredentials.TokenValue = QStringLiteral("value");
        device.cloud = cloud;
    }
    return device;
}

// A device manager on faked services, a fake process clock and a manual scheduler, with its
// user defaults in the test's own folder.
class DeviceManagerFixture : public ::testing::Test {
protected:
    DeviceManagerFixture()
        : scheduler(time.clock), services(scheduler),
          defaults(dir.file(QStringLiteral("defaults.conf"))) {}

    // Builds the manager (after the test has stored what it needs) and starts it.
    DeviceManager& start(const QList<PairedDevice>& devices = {}) {
        manager = std::make_unique<DeviceManager>(defaults, services.take());
        countChanges();
        manager->start(devices);
        return *manager;
    }
    // Counts the manager's notices in `changes`, either kind.
    void countChanges() {
        QObject::connect(manager.get(), &DeviceManager::devicesChanged, [this] { ++changes; });
        QObject::connect(manager.get(), &DeviceManager::snapshotChanged, [this] { ++changes; });
    }

    void storePreferences(const QMap<QString, QString>& preferences) {
        defaults.setConnectionPreferences(preferences);
    }

    // The newest link of a serial, which the test asserts exists.
    FakeDeviceServices::Link& link(const QString& serial) {
        FakeDeviceServices::Link* found = services.latest(serial);
        EXPECT_NE(found, nullptr) << serial.toStdString();
        static FakeDeviceServices::Link none;
        return found ? *found : none;
    }
    bool connectingOrLive(const QString& serial) {
        const std::shared_ptr<DeviceSession> session = manager->session(serial);
        return session && (session->connecting() || session->snapshot().connected);
    }

    InstalledFakeClock time;
    ManualScheduler scheduler;
    FakeDeviceServices services;
    ScratchDir dir;
    UserDefaults defaults;
    std::unique_ptr<DeviceManager> manager;
    int changes = 0;
};

} // namespace nimbral::test
