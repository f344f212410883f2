/*
 * Recovers a purifier's local MQTT password from its manifest credential. It strictly decodes the
 * base64 text, checks the sizes and the key, then decrypts with AES-256-CBC through OpenSSL EVP
 * into a buffer that wipes itself, and finally reads the apPasswordHash string from the JSON
 * plaintext. JSON errors are caught and returned as Decoding failures, so each outcome comes back
 * as an AccountResult. defaultCredentialKey supplies the key that AccountSettings uses unless a
 * test replaces it.
 */
#include "auth/broker_credentials.h"

#include "core/util/json_fields.h"

#include <QJsonObject>

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace nimbral {
namespace {

// The AES block size. The ciphertext must be a whole number of blocks, and the IV is one block.
constexpr qsizetype kBlockBytes = 16;
constexpr qsizetype kMaxCipherBytes = 65536;
constexpr qsizetype kPasswordBytesLimit = 65536; // a password must stay below this

// Maps a character of the standard base64 alphabet to its six-bit value, so 'a' gives 26 and '/'
// gives 63. Any other character, '=' included, gives -1.
int base64Value(char16_t c) {
    if (c >= 'A' && c <= 'Z') {
        return c - 'A';
    }
    if (c >= 'a' && c <= 'z') {
        return c - 'a' + 26;
    }
    if (c >= '0' && c <= '9') {
        return c - '0' + 52;
    }
    if (c == '+') {
        return 62;
    }
    if (c == '/') {
        return 63;
    }
    return -1;
}

// Standard base64 with padding: whole groups of four, "=" only at the very end and at most
// two of them, no white space and no other character.
std::optional<QByteArray> decodeStrictBase64(const QString& text) {
    // Each group of four characters carries 24 bits, so a length that is not a multiple of four
    // can never decode. An empty text passes here and yields an empty array, which the caller then
    // rejects.
    if (text.size() % 4 != 0) {
        return std::nullopt;
    }
    QByteArray out;
    out.reserve(text.size() / 4 * 3);
    for (qsizetype i = 0; i < text.size(); i += 4) {
        const bool lastGroup = i + 4 == text.size();
        std::uint32_t group = 0;
        int padding = 0;
        for (qsizetype j = 0; j < 4; ++j) {
            const char16_t c = text[i + j].unicode();
            int value = 0;
            if (c == '=') {
                // Padding may only fill the third and fourth places of the last group. "QQ==" is
                // accepted, but "Q===" and a "=" in an earlier group are refused, and so is a
                // letter after padding, as in "QQ=A".
                if (!lastGroup || j < 2) {
                    return std::nullopt;
                }
                ++padding;
            } else {
                value = base64Value(c);
                if (value < 0 || padding > 0) {
                    return std::nullopt;
                }
            }
            // A padding character adds zero bits, which keeps the real bits at the top of the
            // 24-bit group.
            group = (group << 6) | static_cast<std::uint32_t>(value);
        }
        // Four characters give three bytes. One padding character drops the last byte and two drop
        // the last two, so "QQ==" yields a single byte.
        out.append(static_cast<char>(group >> 16));
        if (padding < 2) {
            out.append(static_cast<char>((group >> 8) & 0xff));
        }
        if (padding < 1) {
            out.append(static_cast<char>(group & 0xff));
        }
    }
    return out;
}

// The decrypted credential. Its bytes are overwritten with zeros before the memory is
// released, on every path out of the decryption.
class Plaintext {
public:
    // The buffer is zero-filled and sized for the ciphertext plus one block, the most that
    // EVP_DecryptUpdate and EVP_DecryptFinal_ex can write together.
    explicit Plaintext(std::size_t capacity) : bytes_(capacity, 0) {}
    ~Plaintext() { OPENSSL_cleanse(bytes_.data(), bytes_.size()); }
    Plaintext(const Plaintext&) = delete;
    Plaintext& operator=(const Plaintext&) = delete;

    unsigned char* data() { return bytes_.data(); }
    // The count of valid plaintext bytes, set after decryption. Only these bytes are parsed as
    // JSON.
    int length = 0;

private:
    std::vector<unsigned char> bytes_;
};

} // namespace

// Builds a key of exactly kCredentialKeyBytes bytes, the size that decryptBrokerPassword checks
// for.
QByteArray defaultCredentialKey() {
    QByteArray key(kCredentialKeyBytes, '\0');
    for (qsizetype i = 0; i < key.size(); ++i) {
        key[i] = static_cast<char>(i + 1);
    }
    return key;
}

AccountResult<QString> decryptBrokerPassword(const QString& text, const QByteArray& key) {
    const std::optional<QByteArray> cipher = decodeStrictBase64(text);
    if (!cipher) {
        return AccountFailure::invalidCredentials(QStringLiteral("the credential is not base64"));
    }
    // These checks reject bad input before any decryption. For example, 20 decoded bytes are not
    // whole 16-byte blocks and fail with "the credential has 20 bytes".
    if (cipher->isEmpty() || cipher->size() > kMaxCipherBytes || cipher->size() % kBlockBytes) {
        return AccountFailure::invalidCredentials(
            QStringLiteral("the credential has %1 bytes").arg(cipher->size()));
    }
    if (key.size() != kCredentialKeyBytes) {
        return AccountFailure::invalidCredentials(QStringLiteral("the credential key is unusable"));
    }

    // EVP_CIPHER_CTX_free releases the context on every return, including the failure returns
    // below.
    const std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> context(
        EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    static const unsigned char zeroIv[kBlockBytes] = {};
    Plaintext plain(static_cast<std::size_t>(cipher->size() + kBlockBytes));
    int written = 0;
    int tail = 0;
    // The conditions short-circuit at the first OpenSSL step that fails. A bad PKCS#7 pad, found
    // by the final call, gets the same InvalidCredentials sentence as any other failure.
    if (!context ||
        EVP_DecryptInit_ex(context.get(), EVP_aes_256_cbc(), nullptr,
                           reinterpret_cast<const unsigned char*>(key.constData()), zeroIv) != 1 ||
        EVP_CIPHER_CTX_set_padding(context.get(), 1) != 1 ||
        EVP_DecryptUpdate(context.get(), plain.data(), &written,
                          reinterpret_cast<const unsigned char*>(cipher->constData()),
                          static_cast<int>(cipher->size())) != 1 ||
        EVP_DecryptFinal_ex(context.get(), plain.data() + written, &tail) != 1) {
        return AccountFailure::invalidCredentials(
            QStringLiteral("the credential does not decrypt"));
    }
    // The final call writes after Update's output, so the length is their sum. For 32 cipher bytes
    // ending in 5 bytes of padding, Update writes 16 and Final writes 11, giving 27.
    plain.length = written + tail;

    QString password;
    {
        // Parsed straight from the wiped buffer, without another copy of the bytes.
        QJsonObject credential;
        try {
            credential = json::parseObject(
                QByteArray::fromRawData(reinterpret_cast<const char*>(plain.data()), plain.length));
        } catch (const JsonDecodeError&) {
            return AccountFailure::decoding(QStringLiteral("the credential is not a JSON object"));
        }
        try {
            password = json::requireString(credential, "apPasswordHash");
        } catch (const JsonDecodeError& e) {
            return AccountFailure::decoding(e.message()); // names the key, never a value
        }
    }
    // The limit counts UTF-8 bytes, not characters, so 30000 three-byte characters (90000 bytes)
    // are refused.
    if (password.toUtf8().size() >= kPasswordBytesLimit) {
        return AccountFailure::invalidCredentials(QStringLiteral("the password is too long"));
    }
    return password;
}

} // namespace nimbral
