/*
 * Defines the bridge logging category, with messages below info level off by default.
 */
#include "ipc/bridge_log.h"

namespace nimbral {

Q_LOGGING_CATEGORY(lcBridge, "nimbral.bridge", QtInfoMsg)

} // namespace nimbral
