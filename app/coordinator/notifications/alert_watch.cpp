/*
 * Re-judges purifier snapshots for alerts whenever the device manager reports. A snapshot change
 * judges only that serial's session, while a change to the device set judges every session's. It
 * holds references only, so the manager and the notifications object must outlive it.
 */
#include "app/coordinator/notifications/alert_watch.h"

#include "app/coordinator/devices/device_manager.h"
#include "app/coordinator/notifications/nimbral_notifications.h"

namespace nimbral {

AlertWatch::AlertWatch(const DeviceManager& manager, NimbralNotifications& notifications,
                       QObject* parent)
    : QObject(parent), manager_(manager), notifications_(notifications) {
    connect(&manager, &DeviceManager::snapshotChanged, this, &AlertWatch::judge);
    connect(&manager, &DeviceManager::devicesChanged, this, &AlertWatch::judgeAll);
}

void AlertWatch::judge(const QString& serial) {
    // A serial the manager has no session for is skipped silently.
    if (const std::shared_ptr<DeviceSession> session = manager_.session(serial)) {
        notifications_.evaluate(session->snapshot());
    }
}

void AlertWatch::judgeAll() {
    for (const auto& [serial, session] : manager_.sessions()) {
        notifications_.evaluate(session->snapshot());
    }
}

} // namespace nimbral
