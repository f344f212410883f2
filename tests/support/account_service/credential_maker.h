#pragma once

#include <QByteArray>
#include <QString>

namespace nimbral::test {

// The credential key the tests use in place of the service's.
QByteArray testCredentialKey();

// A manifest credential as the service writes it, made with the openssl command:
// AES-256-CBC with PKCS#7 padding and a zero IV, then base64 on one line.
QString encryptCredential(const QByteArray& plaintext, const QByteArray& key = testCredentialKey());

// Base64 of `count` pseudo-random bytes: a credential of that length that holds nothing.
QString base64OfBytes(qsizetype count);

} // namespace nimbral::test
