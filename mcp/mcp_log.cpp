/*
 * Defines the server's logging category; Info and above show by default.
 */
#include "mcp/mcp_log.h"

namespace nimbral {

Q_LOGGING_CATEGORY(lcMcp, "nimbral.mcp", QtInfoMsg)

} // namespace nimbral
