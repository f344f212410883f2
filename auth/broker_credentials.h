#pragma once

#include "auth/account_failure.h"

#include <QByteArray>
#include <QString>

namespace nimbral {

// The AES-256 key under which the account service encrypts every purifier's local MQTT
// credential: 32 bytes.
inline constexpr qsizetype kCredentialKeyBytes = 32;
QByteArray defaultCredentialKey();

// Recovers a purifier's local MQTT password from the manifest's "localBrokerCredentials":
// strict base64 of 1 to 65536 bytes, a multiple of 16, AES-256-CBC with PKCS#7 padding and
// a zero IV under `key`, holding a JSON object whose "apPasswordHash" string is the
// password (under 65536 bytes of UTF-8). Fails with InvalidCredentials, or with Decoding
// when the plaintext is not that object. The plaintext is wiped before this returns.
AccountResult<QString> decryptBrokerPassword(const QString& text, const QByteArray& key);

} // namespace nimbral
