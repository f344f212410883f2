/*
 * Builds the controls' Reload signal from the app's object path and controls interface and sends
 * it on one bus, the session bus unless another is given.
 */
#include "controls/control_reloader.h"

#include "controls/desktop_names.h"

#include <QDBusMessage>

namespace nimbral {

ControlReloader::ControlReloader() : ControlReloader(QDBusConnection::sessionBus()) {}

ControlReloader::ControlReloader(const QDBusConnection& bus) : bus_(bus) {}

bool ControlReloader::reload(const QStringList& kinds) const {
    // Returns false before building any message, so an empty list or absent bus sends nothing.
    if (kinds.isEmpty() || !bus_.isConnected()) {
        return false;
    }
    QDBusMessage signal =
        QDBusMessage::createSignal(QLatin1String(kAppObjectPath), desktop::controlsInterface(),
                                   QLatin1String(desktop::kReloadSignal));
    signal << kinds;
    return bus_.send(signal);
}

bool ControlReloader::reloadAllControls() const {
    return reload(control_kinds::all());
}

} // namespace nimbral
