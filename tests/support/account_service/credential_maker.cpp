/*
 * Produces test credentials: a fixed key, a credential encrypted by running the openssl
 * command-line tool, and filler base64 of a chosen length.
 */
#include "tests/support/account_service/credential_maker.h"

#include <QProcess>

#include <gtest/gtest.h>

namespace nimbral::test {

QByteArray testCredentialKey() {
    return QByteArray::fromHex("a0a1a2a3a4a5a6a7a8a9aaabacadaeafb0b1b2b3b4b5b6b7b8b9babbbcbdbebf");
}

QString encryptCredential(const QByteArray& plaintext, const QByteArray& key) {
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("enc"), QStringLiteral("-aes-256-cbc"), QStringLiteral("-K"),
                   QString::fromLatin1(key.toHex()), QStringLiteral("-iv"),
                   QStringLiteral("00000000000000000000000000000000"), QStringLiteral("-base64"),
                   QStringLiteral("-A")});
    // The plaintext goes through stdin, and closing the write channel ends openssl's input so that
    // it can finish.
    openssl.write(plaintext);
    openssl.closeWriteChannel();
    const bool finished = openssl.waitForFinished(30000);
    // A failed or timed-out run is recorded as a non-fatal test failure with openssl's stderr, and
    // whatever stdout held is still returned, possibly empty.
    EXPECT_TRUE(finished && openssl.exitCode() == 0)
        << openssl.readAllStandardError().toStdString();
    return QString::fromLatin1(openssl.readAllStandardOutput().trimmed());
}

QString base64OfBytes(qsizetype count) {
    QByteArray bytes(count, '\0');
    for (qsizetype i = 0; i < count; ++i) {
        // Each byte is a fixed function of its index, so the same count always gives the same
        // string.
        bytes[i] = static_cast<char>((i * 7919 + 13) & 0xff);
    }
    return QString::fromLatin1(bytes.toBase64());
}

} // namespace nimbral::test
