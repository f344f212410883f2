/*
 * Controller selection and rendering in which selectedConnected() always returns false and
 * render() fills the dashboard with generic names, the local preference, no snapshot and no
 * samples. update() keeps the previous selection by serial when it is still listed. Selection
 * changes bump selectionGeneration and clear feedback.
 */
#include "app/controller.h"

#include "app/controller_texts.h"
#include "core/util/clock.h"

#include <QSettings>

namespace nimbral {

std::optional<QString> Controller::currentSerial() const {
    // An empty or out-of-range picker reads as no selection.
    if (!picker || *picker < 0 || *picker >= serials.size()) {
        return std::nullopt;
    }
    return serials[*picker];
}

bool Controller::selectedConnected() const {
    return false;
}

void Controller::update() {
    std::optional<QString> previous = currentSerial();
    QStringList listed;
    listed.sort();
    listed.removeDuplicates();
    serials = listed;
    picker.reset();
    if (!serials.isEmpty()) {
        qsizetype index = previous ? serials.indexOf(*previous) : -1;
        picker = index >= 0 ? index : 0;
    }
    render();
}

void Controller::render() {
    QList<DeviceEntry> devices;
    for (const QString& serial : serials) {
        devices.append({serial, controller_texts::nearbyPurifier()});
    }
    dashboard.devices = devices;
    dashboard.selected = currentSerial().value_or(QString());
    dashboard.connectionPreference = ConnectionPreference::local;
    dashboard.remoteAvailable = false;
    dashboard.snapshot = std::nullopt;
    dashboard.connecting = false;
    dashboard.account = accountStatus;
    dashboard.samples = {};
}

void Controller::selectionChanged() {
    // presetStep compares this counter with the one it started with, so a running preset stops at
    // its next step.
    ++selectionGeneration;
    dashboard.feedback = std::nullopt;
    render();
}

void Controller::select(const QString& serial) {
    qsizetype index = serials.indexOf(serial);
    if (index < 0) {
        return;
    }
    picker = index;
    dashboard.feedback = std::nullopt;
    selectionChanged();
}

} // namespace nimbral
