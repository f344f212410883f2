#pragma once

#include <QLoggingCategory>

namespace nimbral {

// "nimbral.session": what the device sessions ignore of their purifiers' reports. Values
// and serials are never logged: they describe the user's purifiers.
Q_DECLARE_LOGGING_CATEGORY(lcSession)

} // namespace nimbral
