/*
 * Defines nimbral.auth so that only info and higher messages are enabled by default.
 */
#include "auth/auth_log.h"

namespace nimbral {

Q_LOGGING_CATEGORY(lcAuth, "nimbral.auth", QtInfoMsg)

} // namespace nimbral
