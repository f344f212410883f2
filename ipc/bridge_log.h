#pragma once

#include <QLoggingCategory>

namespace nimbral {

// "nimbral.bridge": the local bridge's server and client. Warnings are on by default,
// debug output with QT_LOGGING_RULES="nimbral.bridge.debug=true". Requests and replies are
// never logged: they name the user's purifiers.
Q_DECLARE_LOGGING_CATEGORY(lcBridge)

} // namespace nimbral
