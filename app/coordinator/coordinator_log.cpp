/*
 * Defines the logging categories the header declares; each name is the string that
 * QT_LOGGING_RULES matches.
 */
#include "app/coordinator/coordinator_log.h"

namespace nimbral {

Q_LOGGING_CATEGORY(lcApp, "nimbral.app")
Q_LOGGING_CATEGORY(lcDevices, "nimbral.devices")
Q_LOGGING_CATEGORY(lcDiscovery, "nimbral.discovery")
Q_LOGGING_CATEGORY(lcSystem, "nimbral.system")
Q_LOGGING_CATEGORY(lcKeyring, "nimbral.keyring")
Q_LOGGING_CATEGORY(lcSettings, "nimbral.settings")
Q_LOGGING_CATEGORY(lcFiles, "nimbral.files")
Q_LOGGING_CATEGORY(lcNotifications, "nimbral.notifications")
Q_LOGGING_CATEGORY(lcUpdates, "nimbral.updates")

} // namespace nimbral
