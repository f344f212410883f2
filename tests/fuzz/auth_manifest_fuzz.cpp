// Feeds the account service's device list and local credentials to their decoders. The
// first byte chooses what the rest of the input is:
//   0: a device-list document, decoded, and each entry accepted or passed over;
//   1: the text of a "localBrokerCredentials" value;
//   2: a credential plaintext, encrypted under the key first so that its JSON is reached;
//   3: one device-list entry whose name, serial, product and credential are the lines of
//      the input (a valid credential when there is no fourth line).
#include "auth/broker_credentials.h"
#include "auth/manifest_device.h"
#include "core/util/json_fields.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <openssl/evp.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>

using namespace nimbral;

namespace {

// The key is fetched once and reused, so every case decrypts under the same key that encrypt uses.
const QByteArray& key() {
    static const QByteArray k = defaultCredentialKey();
    return k;
}

// Aborting rather than throwing makes libFuzzer record a failed check as a crash, along with the
// input that caused it.
void require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

// A list the decoder refuses as a whole ends the check quietly. Each entry it yields is either
// passed over (a failure or an empty value) or must be a supported purifier with a usable serial,
// a name, a password and no cloud credentials.
void acceptEntries(const QJsonValue& list) {
    QList<ManifestDevice> devices;
    try {
        devices = ManifestDevice::listFromJson(list);
    } catch (const JsonDecodeError&) {
        return;
    }
    for (const ManifestDevice& device : devices) {
        const AccountResult<std::optional<PairedDevice>> result = device.pairedDevice(key());
        if (result.ok() && result.value()) {
            const PairedDevice& paired = *result.value();
            require(paired.supported());
            require(isUsableSerial(paired.serial));
            require(!paired.name.isEmpty() && !paired.password.isEmpty());
            require(!paired.cloud);
        }
    }
}

// Encrypts with AES-256-CBC under the shared key and returns base64, the form
// decryptBrokerPassword reads, so case 2 gets past decryption to the JSON inside.
QString encrypt(const QByteArray& plain) {
    const std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> context(
        EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    static const unsigned char zeroIv[16] = {};
    // CBC padding adds at most one 16-byte block, so size plus 16 holds what Update and Final
    // write together; for example, 20 bytes of plaintext become 32 of cipher.
    QByteArray cipher(plain.size() + 16, '\0');
    int written = 0;
    int tail = 0;
    auto* out = reinterpret_cast<unsigned char*>(cipher.data());
    require(context &&
            EVP_EncryptInit_ex(context.get(), EVP_aes_256_cbc(), nullptr,
                               reinterpret_cast<const unsigned char*>(key().constData()),
                               zeroIv) == 1 &&
            EVP_EncryptUpdate(context.get(), out, &written,
                              reinterpret_cast<const unsigned char*>(plain.constData()),
                              static_cast<int>(plain.size())) == 1 &&
            EVP_EncryptFinal_ex(context.get(), out + written, &tail) == 1);
    // Trims the buffer to the bytes actually produced.
    cipher.resize(written + tail);
    return QString::fromLatin1(cipher.toBase64());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const QByteArray input(reinterpret_cast<const char*>(data + 1),
                           static_cast<qsizetype>(size - 1));
    // The first byte, taken modulo 4, picks the case; the remaining bytes are its input.
    switch (data[0] % 4) {
    case 0: {
        const QJsonDocument document = QJsonDocument::fromJson(input);
        // A document that is neither an array nor an object, including one that failed to parse,
        // is passed on as an empty object.
        acceptEntries(document.isArray() ? QJsonValue(document.array())
                                         : QJsonValue(document.object()));
        break;
    }
    case 1: {
        const AccountResult<QString> password =
            decryptBrokerPassword(QString::fromUtf8(input), key());
        // Any password that is accepted must stay under 65536 bytes of UTF-8.
        require(!password.ok() || password.value().toUtf8().size() < 65536);
        break;
    }
    case 2: {
        if (input.size() > 65535) {
            break;
        }
        // Decryption must agree with parsing the plaintext directly: it succeeds only when the
        // plaintext is an object whose apPasswordHash string equals the result.
        const AccountResult<QString> password = decryptBrokerPassword(encrypt(input), key());
        std::optional<QJsonObject> document;
        try {
            document = json::parseObject(input);
        } catch (const JsonDecodeError&) {
        }
        // With no document or no such field, expected is an undefined value, which is not a
        // string.
        const QJsonValue expected =
            document ? document->value(QStringLiteral("apPasswordHash")) : QJsonValue();
        if (password.ok()) {
            require(document && expected.isString() && expected.toString() == password.value());
        } else if (document && expected.isString()) {
            // Only an over-long password may fail a well-formed credential.
            require(password.failure().kind == AccountFailure::Kind::InvalidCredentials &&
                    expected.toString().toUtf8().size() >= 65536);
        }
        break;
    }
    default: {
        // Lines missing from the input become empty strings through value(); for example, "a\nb"
        // gives name "a", serial "b", an empty root topic and the built-in encrypted credential.
        const QList<QByteArray> parts = input.split('\n');
        // A fourth line is used verbatim as the credential, so unencrypted text also reaches
        // decryption.
        QJsonObject mqtt{{QStringLiteral("mqttRootTopicLevel"), QString::fromUtf8(parts.value(2))},
                         {QStringLiteral("localBrokerCredentials"),
                          parts.size() > 3 ? QString::fromUtf8(parts.value(3))
                                           : encrypt("{\"apPasswordHash\":\"pw\"}")}};
        QJsonObject entry{
            {QStringLiteral("name"), QString::fromUtf8(parts.value(0))},
            {QStringLiteral("serialNumber"), QString::fromUtf8(parts.value(1))},
            {QStringLiteral("connectedConfiguration"), QJsonObject{{QStringLiteral("mqtt"), mqtt}}},
        };
        // Wrapping the entry in a one-element array sends it down the same path as case 0.
        acceptEntries(QJsonArray{entry});
        break;
    }
    }
    return 0;
}
