/*
 * Defines the session logging category; its debug messages are off by default, info and above are
 * on.
 */
#include "core/session/session_log.h"

namespace nimbral {

Q_LOGGING_CATEGORY(lcSession, "nimbral.session", QtInfoMsg)

} // namespace nimbral
