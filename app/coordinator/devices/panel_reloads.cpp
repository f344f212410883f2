/*
 * Collapses the manager's notices into one look per turn of the event loop. lookLater queues a
 * single call; look copies every session's snapshot and hands the kinds ControlInvalidation
 * reports as changed to the refresh queue, which is built with 1.0 and 2.0 as its waits.
 */
#include "app/coordinator/devices/panel_reloads.h"

#include "app/coordinator/devices/device_manager.h"

namespace nimbral {

PanelReloads::PanelReloads(const DeviceManager& manager, Reload reload, QObject* parent)
    : QObject(parent), manager_(manager), queue_(1.0, 2.0, std::move(reload)) {
    connect(&manager, &DeviceManager::snapshotChanged, this, &PanelReloads::lookLater);
    connect(&manager, &DeviceManager::devicesChanged, this, &PanelReloads::lookLater);
}

void PanelReloads::lookLater() {
    if (pending_) {
        return;
    }
    pending_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // stop() clears pending_, so a look queued before it does nothing when it runs.
            if (pending_) {
                look();
            }
        },
        Qt::QueuedConnection);
}

void PanelReloads::look() {
    pending_ = false;
    QList<DeviceSnapshot> snapshots;
    snapshots.reserve(static_cast<qsizetype>(manager_.sessions().size()));
    for (const auto& [serial, session] : manager_.sessions()) {
        snapshots.append(session->snapshot());
    }
    queue_.enqueue(invalidation_.changedKinds(snapshots));
}

void PanelReloads::stop() {
    pending_ = false;
    queue_.flush();
}

} // namespace nimbral
