/*
 * Tests decryptBrokerPassword with credentials built by encryptCredential under testCredentialKey.
 * A credential is strict base64 of a cipher whose length is a multiple of 16 bytes, and its
 * plaintext must be a JSON object whose apPasswordHash is a string. Problems with the encoding,
 * length, key, padding or password size fail as InvalidCredentials. Plaintext that is not such an
 * object fails as Decoding, and no failure detail may quote the plaintext.
 */
#include "auth/broker_credentials.h"

#include "tests/support/account_service/credential_maker.h"

#include <gtest/gtest.h>

namespace nimbral {
namespace {

using test::base64OfBytes;
using test::encryptCredential;
using test::testCredentialKey;
using Kind = AccountFailure::Kind;

TEST(BrokerCredentialsTest, DefaultKeyCountsUpFromOne) {
    EXPECT_EQ(defaultCredentialKey().toHex(),
              "0102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f20");
}

TEST(BrokerCredentialsTest, RecoversThePasswordOfACredentialMadeWithOpenssl) {
    const QString credential = encryptCredential(
        R"({"apPasswordHash":"Zq8+w/Kp0==","serial":"NK6-EU-ABC1234A","other":[1,2]})");
    // Other fields, even an array, are ignored, and the password comes back exactly as stored.
    const AccountResult<QString> password = decryptBrokerPassword(credential, testCredentialKey());
    ASSERT_TRUE(password.ok()) << password.failure().detail.toStdString();
    EXPECT_EQ(password.value(), QStringLiteral("Zq8+w/Kp0=="));
}

TEST(BrokerCredentialsTest, CipherLengthLimitsAreExact) {
    // 65535 bytes of plaintext pad to exactly 65536 bytes of cipher: the largest accepted.
    const QByteArray prefix = R"({"apPasswordHash":")";
    // The prefix is 19 bytes, so 65514 filler bytes plus the closing two make 65535; padding
    // brings the cipher to 65536, the largest allowed, and the password is the 65514 filler bytes.
    const QByteArray largest = prefix + QByteArray(65535 - prefix.size() - 2, 'p') + "\"}";
    ASSERT_EQ(largest.size(), 65535);
    const AccountResult<QString> accepted =
        decryptBrokerPassword(encryptCredential(largest), testCredentialKey());
    ASSERT_TRUE(accepted.ok()) << accepted.failure().detail.toStdString();
    EXPECT_EQ(accepted.value().size(), 65535 - prefix.size() - 2);

    // One byte more of plaintext gives a whole block more: 65552 bytes, refused.
    const QByteArray tooLarge = prefix + QByteArray(65536 - prefix.size() - 2, 'p') + "\"}";
    const AccountResult<QString> refused =
        decryptBrokerPassword(encryptCredential(tooLarge), testCredentialKey());
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.failure().kind, Kind::InvalidCredentials);
}

TEST(BrokerCredentialsTest, RefusesCredentialsThatDoNotHoldAPassword) {
    const QString good = encryptCredential(R"({"apPasswordHash":"pw"})");
    // Dropping the padding leaves 22 characters that would still carry the 16 bytes, so this
    // checks that padding is required, not only the byte count.
    QString noPadding = encryptCredential("{}"); // 16 bytes: 24 characters ending in "=="
    noPadding.chop(2);
    QString outsideAlphabet = good;
    // A hyphen is outside the standard base64 alphabet.
    outsideAlphabet[0] = QLatin1Char('-');
    QString paddingInside = good;
    // Index 4 is well before the end, so an = there is padding in the middle of the text.
    paddingInside[4] = QLatin1Char('=');

    struct Case {
        const char* what;
        QString credential;
        Kind expected;
    };
    // Encoding, length and padding problems and an oversized password give InvalidCredentials;
    // plaintexts that decrypt but are not an object with a string apPasswordHash give Decoding,
    // and since a raw tab and the \q escape are invalid JSON the parser must reject them.
    const Case cases[] = {
        {"empty", QString(), Kind::InvalidCredentials},
        {"15 bytes", base64OfBytes(15), Kind::InvalidCredentials},
        {"17 bytes", base64OfBytes(17), Kind::InvalidCredentials},
        {"65552 bytes", base64OfBytes(65552), Kind::InvalidCredentials},
        {"a line break", good.left(8) + QLatin1Char('\n') + good.mid(8), Kind::InvalidCredentials},
        {"a trailing space", good + QLatin1Char(' '), Kind::InvalidCredentials},
        {"padding left out", noPadding, Kind::InvalidCredentials},
        {"a character outside the alphabet", outsideAlphabet, Kind::InvalidCredentials},
        {"padding inside", paddingInside, Kind::InvalidCredentials},
        {"bad padding after decryption", base64OfBytes(64), Kind::InvalidCredentials},
        {"plaintext that is not JSON", encryptCredential("apPasswordHash=pw"), Kind::Decoding},
        {"a JSON array", encryptCredential(R"(["pw"])"), Kind::Decoding},
        {"no apPasswordHash", encryptCredential(R"({"password":"pw"})"), Kind::Decoding},
        {"apPasswordHash a number", encryptCredential(R"({"apPasswordHash":1234})"),
         Kind::Decoding},
        {"apPasswordHash null", encryptCredential(R"({"apPasswordHash":null})"), Kind::Decoding},
        {"a raw control character", encryptCredential("{\"apPasswordHash\":\"p\tw\"}"),
         Kind::Decoding},
        {"an unknown escape", encryptCredential(R"({"apPasswordHash":"p\qw"})"), Kind::Decoding},
        {"a password of 65536 bytes",
         encryptCredential(R"({"apPasswordHash":")" + QByteArray(65536, 'p') + "\"}"),
         Kind::InvalidCredentials},
    };
    // SCOPED_TRACE names the case in any failure, and ASSERT_FALSE ends the loop at the first case
    // that succeeds.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const AccountResult<QString> result =
            decryptBrokerPassword(c.credential, testCredentialKey());
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.failure().kind, c.expected);
    }
}

TEST(BrokerCredentialsTest, AnotherKeyOrAKeyOfTheWrongSizeDoesNotDecrypt) {
    const QString credential = encryptCredential(R"({"apPasswordHash":"pw"})");
    // The default key has the right length but is not the encrypting key; the next two keys are
    // one byte short and one byte long.
    EXPECT_FALSE(decryptBrokerPassword(credential, defaultCredentialKey()).ok());
    EXPECT_FALSE(decryptBrokerPassword(credential, testCredentialKey().left(31)).ok());
    EXPECT_FALSE(decryptBrokerPassword(credential, testCredentialKey() + '\0').ok());
}

// An empty string is a valid result at this step; pairedDevice refuses it, as the manifest tests
// show.
TEST(BrokerCredentialsTest, AnEmptyPasswordDecryptsAndIsLeftToTheCaller) {
    const AccountResult<QString> password =
        decryptBrokerPassword(encryptCredential(R"({"apPasswordHash":""})"), testCredentialKey());
    ASSERT_TRUE(password.ok());
    EXPECT_TRUE(password.value().isEmpty());
}

TEST(BrokerCredentialsTest, FailuresNeverRepeatWhatTheCredentialHolds) {
    // The secret sits where a parser message might quote it: inside an array, as an object key, as
    // both key and value, as bare text, and in an unterminated string.
    const char* const plaintexts[] = {
        R"({"apPasswordHash":["TopSecretPw"]})", R"({"apPasswordHash":{"TopSecretPw":1}})",
        R"({"TopSecretPw":"TopSecretPw"})",      "TopSecretPw",
        R"({"apPasswordHash":"TopSecretPw)",
    };
    for (const char* plaintext : plaintexts) {
        SCOPED_TRACE(plaintext);
        const AccountResult<QString> result =
            decryptBrokerPassword(encryptCredential(plaintext), testCredentialKey());
        ASSERT_FALSE(result.ok());
        EXPECT_FALSE(result.failure().detail.contains(QStringLiteral("TopSecret")))
            << result.failure().detail.toStdString();
    }
}

} // namespace
} // namespace nimbral
