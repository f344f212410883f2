/*
 * Tests ManifestDevice in two steps: listFromJson and fromJson read manifest JSON, and
 * pairedDevice turns one entry into a PairedDevice by decrypting its credential with the given
 * key. Decoding treats every key as optional and null as absent, but a present value of the wrong
 * type throws JsonDecodeError for the whole list. pairedDevice succeeds with no device for entries
 * that cannot be used, such as a wrong product, a missing or unsafe serial or a missing
 * credential. It fails only when a present credential yields no usable password. parse and entry
 * build the JSON inputs.
 */
#include "auth/manifest_device.h"

#include "core/util/json_fields.h"
#include "tests/support/account_service/credential_maker.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace nimbral {
namespace {

using test::encryptCredential;
using test::testCredentialKey;

// A top-level array or object becomes a value; text that parses to neither falls to the object
// branch, which gives an empty object.
QJsonValue parse(const char* text) {
    const QJsonDocument document = QJsonDocument::fromJson(text);
    return document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object());
}

// An Undefined argument leaves its key out, while Null or an empty string is written, so tests can
// tell a missing key from an empty one; the mqtt object is always present, even when it is empty.
QJsonObject entry(const QJsonValue& serial, const QJsonValue& product, const QJsonValue& credential,
                  const QJsonValue& name = QJsonValue::Undefined) {
    QJsonObject mqtt;
    if (!product.isUndefined()) {
        mqtt.insert(QStringLiteral("mqttRootTopicLevel"), product);
    }
    if (!credential.isUndefined()) {
        mqtt.insert(QStringLiteral("localBrokerCredentials"), credential);
    }
    QJsonObject o{
        {QStringLiteral("connectedConfiguration"), QJsonObject{{QStringLiteral("mqtt"), mqtt}}}};
    if (!serial.isUndefined()) {
        o.insert(QStringLiteral("serialNumber"), serial);
    }
    if (!name.isUndefined()) {
        o.insert(QStringLiteral("name"), name);
    }
    return o;
}

TEST(ManifestDeviceTest, DecodesEveryKeyAsOptional) {
    // Entry 1 shows null reading as absent for name, serial and connectedConfiguration; entry 2
    // shows that a null mqtt leaves hasMqtt false, while entry 3 shows that an mqtt object holding
    // only nulls sets it; unknown keys such as extra and x are ignored.
    const QList<ManifestDevice> devices = ManifestDevice::listFromJson(parse(R"([
        {"name": "Bedroom", "serialNumber": "NK6-EU-AAA0001A", "productType": "438", "extra": 5,
         "connectedConfiguration": {"firmware": {}, "mqtt": {
             "localBrokerCredentials": "abc=", "mqttRootTopicLevel": "438E", "x": true}}},
        {"name": null, "serialNumber": null, "connectedConfiguration": null},
        {"connectedConfiguration": {"mqtt": null}},
        {"connectedConfiguration": {"mqtt": {"localBrokerCredentials": null}}},
        {}
    ])"));
    ASSERT_EQ(devices.size(), 5);
    EXPECT_EQ(devices[0].name, QStringLiteral("Bedroom"));
    EXPECT_EQ(devices[0].serialNumber, QStringLiteral("NK6-EU-AAA0001A"));
    EXPECT_TRUE(devices[0].hasMqtt);
    EXPECT_EQ(devices[0].localBrokerCredentials, QStringLiteral("abc="));
    EXPECT_EQ(devices[0].mqttRootTopicLevel, QStringLiteral("438E"));
    EXPECT_FALSE(devices[1].name || devices[1].serialNumber || devices[1].hasMqtt);
    EXPECT_FALSE(devices[2].hasMqtt);
    EXPECT_TRUE(devices[3].hasMqtt);
    EXPECT_FALSE(devices[3].localBrokerCredentials || devices[3].mqttRootTopicLevel);
}

TEST(ManifestDeviceTest, AValueOfTheWrongTypeMakesTheWholeListUndecodable) {
    // The first text is an object, not an array; the others put null, a number or a wrong-typed
    // field at some depth, and the last shows that one bad second entry fails the list although
    // the first is valid.
    const char* const lists[] = {
        R"({})",
        R"([null])",
        R"([1])",
        R"([{"name": 5}])",
        R"([{"serialNumber": ["A"]}])",
        R"([{"connectedConfiguration": "mqtt"}])",
        R"([{"connectedConfiguration": {"mqtt": []}}])",
        R"([{"connectedConfiguration": {"mqtt": {"mqttRootTopicLevel": 438}}}])",
        R"([{"connectedConfiguration": {"mqtt": {"localBrokerCredentials": false}}}])",
        R"([{}, {"name": {}}])",
    };
    for (const char* list : lists) {
        SCOPED_TRACE(list);
        EXPECT_THROW(ManifestDevice::listFromJson(parse(list)), JsonDecodeError);
    }
}

class ManifestEntryTest : public ::testing::Test {
protected:
    // Expects pairedDevice to succeed and returns its optional, empty when the entry is passed
    // over; after a failure the test is already marked failed and this returns empty.
    std::optional<PairedDevice> accept(const QJsonObject& object) {
        const AccountResult<std::optional<PairedDevice>> result =
            ManifestDevice::fromJson(object).pairedDevice(testCredentialKey());
        EXPECT_TRUE(result.ok()) << result.failure().detail.toStdString();
        return result.ok() ? result.value() : std::nullopt;
    }

    // Every accepted entry decrypts this credential, so the password checked on success is
    // local-pw.
    const QString credential = encryptCredential(R"({"apPasswordHash":"local-pw"})");
};

TEST_F(ManifestEntryTest, AcceptsASupportedPurifierWithItsDecryptedPassword) {
    // These four product strings are accepted; the passing-over cases show that matching is
    // case-sensitive and that 527 is not accepted.
    for (const char* product : {"438", "438E", "438K", "438M"}) {
        SCOPED_TRACE(product);
        const std::optional<PairedDevice> device =
            accept(entry(QStringLiteral("NK6-EU-AAA0001A"), QString::fromLatin1(product),
                         credential, QStringLiteral(" Living room ")));
        ASSERT_TRUE(device);
        EXPECT_EQ(device->serial, QStringLiteral("NK6-EU-AAA0001A"));
        EXPECT_EQ(device->name, QStringLiteral(" Living room ")); // never trimmed
        EXPECT_EQ(device->product, QString::fromLatin1(product));
        EXPECT_EQ(device->password, QStringLiteral("local-pw"));
        EXPECT_FALSE(device->cloud);
    }
}

TEST_F(ManifestEntryTest, AnEntryWithoutAUsableNameGetsTheDefaultName) {
    // Absent, null and empty names all fall back to the default name, while a name made only
    // partly of spaces is kept untrimmed.
    for (const QJsonValue& name :
         {QJsonValue(QJsonValue::Undefined), QJsonValue(QJsonValue::Null), QJsonValue(QString())}) {
        const std::optional<PairedDevice> device =
            accept(entry(QStringLiteral("S1"), QStringLiteral("438"), credential, name));
        ASSERT_TRUE(device);
        EXPECT_EQ(device->name, QStringLiteral("Dyson purifier"));
    }
}

TEST_F(ManifestEntryTest, SerialLimitsCountUtf8Bytes) {
    const QString ascii255(255, QLatin1Char('A'));
    // 128 QChars here make 255 UTF-8 bytes and are accepted, while 128 two-byte characters make
    // 256 bytes and are refused, so the serial limit counts bytes, not characters; 256 ASCII
    // characters are refused too.
    const QString multiByte255 = QString(127, QChar(0x00E9)) + QLatin1Char('A'); // 2 * 127 + 1
    EXPECT_TRUE(accept(entry(ascii255, QStringLiteral("438"), credential)));
    EXPECT_TRUE(accept(entry(multiByte255, QStringLiteral("438"), credential)));
    EXPECT_FALSE(accept(entry(ascii255 + QLatin1Char('A'), QStringLiteral("438"), credential)));
    EXPECT_FALSE(accept(entry(QString(128, QChar(0x00E9)), QStringLiteral("438"), credential)));
}

TEST_F(ManifestEntryTest, EntriesTheSystemCannotUseArePassedOver) {
    // No connectedConfiguration means no mqtt, which passes the entry over rather than failing the
    // call.
    QJsonObject noMqtt{{QStringLiteral("serialNumber"), QStringLiteral("S1")}};
    struct Case {
        const char* what;
        QJsonObject object;
    };
    const Case cases[] = {
        {"no connected configuration", noMqtt},
        {"no product", entry(QStringLiteral("S1"), QJsonValue::Undefined, credential)},
        {"product in lower case", entry(QStringLiteral("S1"), QStringLiteral("438e"), credential)},
        {"another product", entry(QStringLiteral("S1"), QStringLiteral("527"), credential)},
        {"no serial", entry(QJsonValue::Undefined, QStringLiteral("438"), credential)},
        {"empty serial", entry(QString(), QStringLiteral("438"), credential)},
        {"no credential",
         entry(QStringLiteral("S1"), QStringLiteral("438"), QJsonValue::Undefined)},
        {"empty credential", entry(QStringLiteral("S1"), QStringLiteral("438"), QString())},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(accept(c.object));
    }
}

// The serial becomes the middle level of the purifier's MQTT topics: a separator or a
// wildcard there would change what the link subscribes to.
TEST_F(ManifestEntryTest, SerialsThatWouldBreakTheTopicArePassedOver) {
    // Slash, plus and hash are the MQTT level separator and wildcards; the rest cover space, tab,
    // line breaks, NUL, DEL, NEL, no-break space, line separator and ideographic space.
    const QString serials[] = {
        QStringLiteral("NK6/EU"),      QStringLiteral("NK6+"),
        QStringLiteral("#"),           QStringLiteral("NK6 EU"),
        QStringLiteral("NK6\tEU"),     QStringLiteral("NK6\nEU"),
        QStringLiteral("NK6\rEU"),     QString(QStringLiteral("NK6")) + QChar(0) + QLatin1Char('E'),
        QStringLiteral("NK6\u007f"),   QStringLiteral("NK6\u0085"),
        QStringLiteral("NK6\u00a0EU"), QStringLiteral("NK6\u2028"),
        QStringLiteral("NK6\u3000EU"),
    };
    for (const QString& serial : serials) {
        // Hex of the UTF-8 bytes makes invisible and control characters readable in the trace.
        SCOPED_TRACE(serial.toUtf8().toHex().toStdString());
        EXPECT_FALSE(accept(entry(serial, QStringLiteral("438"), credential)));
    }
    // Hyphen, underscore, dot and a non-ASCII letter stay allowed, so non-ASCII text as such is
    // not refused.
    EXPECT_TRUE(
        accept(entry(QStringLiteral("NK6-EU-ÄBC_12.34"), QStringLiteral("438"), credential)));
}

TEST_F(ManifestEntryTest, ACredentialWithoutAPasswordFailsTheEntry) {
    struct Case {
        const char* what;
        QString credential;
        AccountFailure::Kind expected;
    };
    // Unlike the passed-over entries, a bad credential fails the call: text that is not base64 and
    // an empty password give InvalidCredentials, and a plaintext without apPasswordHash gives
    // Decoding.
    const Case cases[] = {
        {"not base64", QStringLiteral("not base64!"), AccountFailure::Kind::InvalidCredentials},
        {"empty password", encryptCredential(R"({"apPasswordHash":""})"),
         AccountFailure::Kind::InvalidCredentials},
        {"no password", encryptCredential(R"({})"), AccountFailure::Kind::Decoding},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const AccountResult<std::optional<PairedDevice>> result =
            ManifestDevice::fromJson(
                entry(QStringLiteral("S1"), QStringLiteral("438"), c.credential))
                .pairedDevice(testCredentialKey());
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.failure().kind, c.expected);
    }
}

} // namespace
} // namespace nimbral
