#pragma once

#include "app/controller/controller.h"
#include "tests/app/controller/fake_pairing_store.h"
#include "tests/support/fake_notification_server.h"

#include <functional>
#include <memory>
#include <utility>

namespace nimbral::test {

// The options of a controller under test: its defaults in `settingsFile` and its schedules
// and history in `dataDirectory` (empty for the user's own folder), its device manager on
// `deviceServices`, its notices recorded into `notifications` by a desktop service that is
// there, and its pairing kept in `pairing` (none: the keyring). The socket, the account
// service and the scheduler stay at their defaults; callers set what they need.
inline Controller::Options
controllerOptions(const QString& settingsFile, const QString& dataDirectory,
                  std::function<DeviceManager::Services()> deviceServices,
                  FakeNotificationServer::Calls& notifications,
                  std::shared_ptr<FakePairingStore::State> pairing = nullptr) {
    Controller::Options options;
    options.settingsFile = settingsFile;
    options.dataDirectory = dataDirectory;
    options.deviceServices = std::move(deviceServices);
    options.notificationServer = [&notifications] {
        return std::make_unique<FakeNotificationServer>(notifications);
    };
    if (pairing) {
        options.pairingStore = [pairing = std::move(pairing)] {
            return std::make_unique<FakePairingStore>(pairing);
        };
    }
    return options;
}

} // namespace nimbral::test
