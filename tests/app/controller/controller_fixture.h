#pragma once

#include "app/controller/controller.h"
#include "tests/app/controller/controller_options.h"
#include "tests/app/controller/fake_pairing_store.h"
#include "tests/support/fake_device_services.h"
#include "tests/support/fake_notification_server.h"
#include "tests/support/scratch_dir.h"

#include <QSettings>

#include <gtest/gtest.h>

#include <memory>

namespace nimbral::test {

// A controller whose files, settings and bridge socket live in the test's scratch folder,
// whose device manager runs on fakes and whose pairing comes from memory.
class ControllerFixture : public ::testing::Test {
protected:
    QString dataDirectory() const { return scratch.file(QStringLiteral("data/Nimbral")); }
    QString settingsFile() const { return scratch.file(QStringLiteral("config/Nimbral.conf")); }
    QString socketPath() const { return scratch.file(QStringLiteral("run/nimbral.sock")); }

    // Raw access to the settings file, for planting and checking stored values.
    std::unique_ptr<QSettings> settings() const {
        return std::make_unique<QSettings>(settingsFile(), QSettings::IniFormat);
    }

    Controller& makeController() {
        Controller::Options options = controllerOptions(
            settingsFile(), dataDirectory(), [this] { return services.take(); },
            notificationCalls, pairing);
        options.socketPath = socketPath();
        controller = std::make_unique<Controller>(options);
        return *controller;
    }

    ~ControllerFixture() override {
        if (controller) {
            controller->stop();
        }
    }

    ScratchDir scratch;
    FakeDeviceServices services;
    FakeNotificationServer::Calls notificationCalls;
    std::shared_ptr<FakePairingStore::State> pairing = std::make_shared<FakePairingStore::State>();
    std::unique_ptr<Controller> controller;
};

} // namespace nimbral::test
