#pragma once

#include "app/controller/controller.h"
#include "tests/app/controller/controller_options.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_device_services.h"
#include "tests/support/fake_notification_server.h"
#include "tests/support/manual_scheduler.h"
#include "tests/support/scratch_dir.h"

#include <QJsonObject>

#include <gtest/gtest.h>

#include <memory>

namespace nimbral::test {

// A controller that can be made again over the same folder, as after a restart, on faked
// device services and notifications, the fake process clock and a
// manual scheduler, its files and settings in the test's own folder. Nothing is started:
// a test configures the dashboard, pairs purifiers and brings them live as it needs.
class RestartableController : public ::testing::Test {
protected:
    RestartableController() : scheduler(time.clock) {}

    QString dataDirectory() const { return dir.file(QStringLiteral("data/Nimbral")); }
    QString settingsFile() const { return dir.file(QStringLiteral("config/Nimbral.conf")); }
    QString historyFile() const { return dataDirectory() + QStringLiteral("/air-history.json"); }
    QString schedulesFile() const { return dataDirectory() + QStringLiteral("/schedules.json"); }

    // A new controller over the same folder, as after a restart of the app; the dashboard
    // is configured.
    Controller& make() {
        controller.reset();
        services = std::make_unique<FakeDeviceServices>(scheduler);
        Controller::Options options = controllerOptions(
            settingsFile(), dataDirectory(), [this] { return services->take(); },
            notificationCalls);
        options.scheduler = scheduler;
        controller = std::make_unique<Controller>(options);
        controller->configureDashboard();
        // The launch reads the history file on the history worker; these tests look at what
        // it read straight away.
        controller->history().join();
        return *controller;
    }

    // Pairs the purifiers, brings `live` up with `state` and selects it, as after the launch's
    // keyring read.
    void pairAndSelect(const QList<PairedDevice>& devices, const QString& live,
                       const QJsonObject& state = FakeDeviceServices::defaultState()) {
        controller->devices().start({});
        for (const PairedDevice& device : devices) {
            services->browser().resolve(device.product + QLatin1Char('_') + device.serial,
                                        QStringLiteral("10.0.0.7"));
        }
        controller->pairingLoaded(PairingLoad{devices, std::nullopt});
        services->goLive(live, state);
        controller->update();
        controller->select(live);
    }

    InstalledFakeClock time;
    ManualScheduler scheduler;
    ScratchDir dir;
    FakeNotificationServer::Calls notificationCalls;
    std::unique_ptr<FakeDeviceServices> services;
    std::unique_ptr<Controller> controller;
};

} // namespace nimbral::test
