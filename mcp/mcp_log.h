#pragma once

#include <QLoggingCategory>

namespace nimbral {

// "nimbral.mcp": the tool server, on standard error (standard output carries only the
// protocol). Debug output with QT_LOGGING_RULES="nimbral.mcp.debug=true"; the content of
// requests and answers is never logged.
Q_DECLARE_LOGGING_CATEGORY(lcMcp)

} // namespace nimbral
