#pragma once

#include <QLoggingCategory>

namespace nimbral {

// "nimbral.auth": the account sign-in client. Debug output with
// QT_LOGGING_RULES="nimbral.auth.debug=true" names each step's path and how it ended; never a
// password, e-mail address or code, token, credential or answer body.
Q_DECLARE_LOGGING_CATEGORY(lcAuth)

} // namespace nimbral
