#pragma once

#include <QLoggingCategory>

namespace nimbral {

// One logging category per part of the app, so that each can be turned on with
// QT_LOGGING_RULES (for example "nimbral.discovery.debug=true"). Nothing secret is logged
// in any of them: no credential, token, e-mail code or keyring item.
Q_DECLARE_LOGGING_CATEGORY(lcApp)           // "nimbral.app": start-up, stop, windows
Q_DECLARE_LOGGING_CATEGORY(lcDevices)       // "nimbral.devices": sessions, connection choice
Q_DECLARE_LOGGING_CATEGORY(lcDiscovery)     // "nimbral.discovery": Avahi browsing
Q_DECLARE_LOGGING_CATEGORY(lcSystem)        // "nimbral.system": sleep, wake, network changes
Q_DECLARE_LOGGING_CATEGORY(lcKeyring)       // "nimbral.keyring": the stored pairing
Q_DECLARE_LOGGING_CATEGORY(lcSettings)      // "nimbral.settings": user defaults, autostart
Q_DECLARE_LOGGING_CATEGORY(lcFiles)         // "nimbral.files": history and schedule files
Q_DECLARE_LOGGING_CATEGORY(lcNotifications) // "nimbral.notifications"
Q_DECLARE_LOGGING_CATEGORY(lcUpdates)       // "nimbral.updates": the release feed

} // namespace nimbral
