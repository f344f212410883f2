#pragma once

#include "auth/broker_credentials.h"
#include "auth/https_transport.h"

#include <QByteArray>
#include <QString>

namespace nimbral {

// Account API hosts of the two service regions.
inline constexpr const char* kGlobalAccountHost = "appapi.cp.dyson.com";
inline constexpr const char* kChinaAccountHost = "appapi.cp.dyson.cn";

// Settings of the account client. A default-constructed value is what the app uses; tests
// point the hosts at a local service, trust its CA and shorten the time limits.
struct AccountSettings {
    QString globalHost = QString::fromLatin1(kGlobalAccountHost);
    QString chinaHost = QString::fromLatin1(kChinaAccountHost);
    QByteArray credentialKey = defaultCredentialKey();
    HttpsOptions https;
};

} // namespace nimbral
