/*
 * Checks that cloud credentials become a WebSocket handshake only when every field passes the
 * checks in request(), and that credentials and paired devices survive JSON encoding.
 * validCredentials is the shared baseline. Each refusal case applies one edit to a fresh copy, so
 * a failure points at one field. The JSON tests show that decoding ignores unknown keys but throws
 * JsonDecodeError on a missing key or a wrong type. They also show that a paired device writes a
 * "cloud" entry only when it has credentials.
 */
#include "core/model/cloud_credentials.h"
#include "core/model/paired_device.h"
#include "core/util/json_fields.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

#include <functional>

namespace nimbral {
namespace {

// A set that request() accepts. The refusal table shows that replacing ClientId or TokenValue with
// a short text, or upper-casing the endpoint host, makes it fail.
CloudCredentials validCredentials() {
    CloudCredentials c;
    c.Endpoint = QStringLiteral("a1b2c3-ats.iot.eu-west-1.amazonaws.com");
    c.IoTCredentials.ClientId = QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e");
    c.IoTCredentials.CustomAuthorizerName = QStringLiteral("CloudAuthorizer v2");
    c.IoTCredentials.TokenKey = QStringLiteral("token-key");
    // The '+', '/' and '=' characters show that the signature check accepts them.
    c.IoTCredentials.TokenSignature = QStringLiteral("c2lnbmF0dXJl+/=");
    c.IoTCredentials.TokenValue = QStringLiteral("7C9E6679-7425-40DE-944B-E07FC1F90AE7");
    return c;
}

TEST(CloudCredentialsRequest, ValidSetBuildsTheHandshake) {
    const CloudCredentials c = validCredentials();
    const std::optional<WebSocketRequest> request = c.request();
    ASSERT_TRUE(request);
    EXPECT_EQ(request->url, QStringLiteral("wss://a1b2c3-ats.iot.eu-west-1.amazonaws.com/mqtt"));
    EXPECT_EQ(request->timeoutSeconds, 60.0);
    // Compared as a QList, so the header order is part of the contract: protocol first, then the
    // token header, then the authorizer name, then the signature.
    const QList<QPair<QString, QString>> expected = {
        {QStringLiteral("Sec-WebSocket-Protocol"), QStringLiteral("mqtt")},
        {QStringLiteral("token-key"), c.IoTCredentials.TokenValue},
        {QStringLiteral("X-Amz-CustomAuthorizer-Name"), c.IoTCredentials.CustomAuthorizerName},
        {QStringLiteral("X-Amz-CustomAuthorizer-Signature"), c.IoTCredentials.TokenSignature},
    };
    EXPECT_EQ(request->headers, expected);
}

// Edge cases one field at a time. The key may be 128 characters but not 129, and may not contain
// '_' or '.'. The name must be under 8192 characters, printable ASCII, and free of tabs or line
// breaks, although spaces are allowed. The signature may contain a space but may not reach 8192
// characters. The key may not reuse a header name such as Authorization, Cookie or the handshake's
// own headers, even in another letter case.
TEST(CloudCredentialsRequest, Refusals) {
    using Edit = std::function<void(CloudCredentials&)>;
    // Takes a C string so the "\nx" case reaches the check intact through fromUtf8.
    const auto endpoint = [](const char* e) -> Edit {
        return [e](CloudCredentials& c) {
            c.Endpoint = QString::fromUtf8(e);
        };
    };
    const auto key = [](QString k) -> Edit {
        return [k](CloudCredentials& c) {
            c.IoTCredentials.TokenKey = k;
        };
    };
    const auto name = [](QString n) -> Edit {
        return [n](CloudCredentials& c) {
            c.IoTCredentials.CustomAuthorizerName = n;
        };
    };
    const auto signature = [](QString s) -> Edit {
        return [s](CloudCredentials& c) {
            c.IoTCredentials.TokenSignature = s;
        };
    };
    struct Case {
        const char* what;
        Edit edit;
        bool accepted;
    };
    // The first endpoint case shows that a host in the ".amazonaws.com.cn" domain is accepted.
    // Every other endpoint change shown, such as a port, a slash, a trailing space or dot, a
    // missing "iot" label or text before the host, is refused.
    const Case cases[] = {
        {"China partition", endpoint("abc.iot.cn-north-1.amazonaws.com.cn"), true},
        {"upper case", endpoint("ABC.iot.eu-west-1.amazonaws.com"), false},
        {"port", endpoint("abc.iot.eu-west-1.amazonaws.com:443"), false},
        {"slash", endpoint("abc.iot.eu-west-1.amazonaws.com/"), false},
        {"space", endpoint("abc.iot.eu-west-1.amazonaws.com "), false},
        {"trailing dot", endpoint("abc.iot.eu-west-1.amazonaws.com."), false},
        {"other domain", endpoint("abc.iot.eu-west-1.example.com"), false},
        {"prefix", endpoint("evil.com/abc.iot.eu-west-1.amazonaws.com"), false},
        {"line break", endpoint("abc.iot.eu-west-1.amazonaws.com\nx"), false},
        {"empty", endpoint(""), false},
        {"no iot label", endpoint("abc.eu-west-1.amazonaws.com"), false},
        {"client id",
         [](CloudCredentials& c) { c.IoTCredentials.ClientId = QStringLiteral("client-1"); },
         false},
        {"token value",
         [](CloudCredentials& c) { c.IoTCredentials.TokenValue = QStringLiteral("0f8fad5b"); },
         false},
        {"key 128", key(QString(128, QLatin1Char('a'))), true},
        {"key 129", key(QString(129, QLatin1Char('a'))), false},
        {"key empty", key(QString()), false},
        {"key underscore", key(QStringLiteral("token_key")), false},
        {"key dot", key(QStringLiteral("token.key")), false},
        {"key AUTHORIZATION", key(QStringLiteral("AUTHORIZATION")), false},
        {"key Cookie", key(QStringLiteral("Cookie")), false},
        {"key Sec-WebSocket-Key", key(QStringLiteral("Sec-WebSocket-Key")), false},
        {"key x-amz-customauthorizer-signature",
         key(QStringLiteral("X-AMZ-CustomAuthorizer-Signature")), false},
        {"name empty", name(QString()), false},
        {"name 8191", name(QString(8191, QLatin1Char('n'))), true},
        {"name 8192", name(QString(8192, QLatin1Char('n'))), false},
        {"name tab", name(QStringLiteral("a\tb")), false},
        {"name line break", name(QStringLiteral("a\r\nX-Evil: 1")), false},
        {"name non-ASCII", name(QStringLiteral("caf\u00e9")), false},
        {"signature empty", signature(QString()), false},
        {"signature 8192", signature(QString(8192, QLatin1Char('s'))), false},
        {"signature space", signature(QStringLiteral("a b")), true},
    };
    // Each case starts from a new valid set so edits never accumulate. Only whether a request
    // comes back is checked, and c.what labels any failing case.
    for (const Case& c : cases) {
        CloudCredentials credentials = validCredentials();
        c.edit(credentials);
        EXPECT_EQ(credentials.request().has_value(), c.accepted) << c.what;
    }
}

// The name counts the two top-level keys plus the five inner ones. QJsonObject::keys() returns
// keys sorted, which makes the two-element list comparison order-stable.
TEST(CloudCredentialsJson, StrictSevenKeys) {
    const CloudCredentials c = validCredentials();
    const QJsonObject json = c.toJson();
    EXPECT_EQ(json.keys(),
              (QStringList{QStringLiteral("Endpoint"), QStringLiteral("IoTCredentials")}));
    EXPECT_EQ(json.value(QStringLiteral("IoTCredentials")).toObject().size(), 5);
    EXPECT_EQ(CloudCredentials::fromJson(json), c);

    // An unknown top-level key is ignored, and decoding still yields the original credentials.
    QJsonObject extra = json;
    extra.insert(QStringLiteral("Other"), 1);
    EXPECT_EQ(CloudCredentials::fromJson(extra), c);

    // Dropping one inner field must throw, not default to empty.
    QJsonObject inner = json.value(QStringLiteral("IoTCredentials")).toObject();
    inner.remove(QStringLiteral("TokenSignature"));
    QJsonObject missing = json;
    missing.insert(QStringLiteral("IoTCredentials"), inner);
    EXPECT_THROW(CloudCredentials::fromJson(missing), JsonDecodeError);

    // A number in place of a string throws, even though every other field is intact.
    inner = json.value(QStringLiteral("IoTCredentials")).toObject();
    inner.insert(QStringLiteral("TokenValue"), 5);
    QJsonObject wrongType = json;
    wrongType.insert(QStringLiteral("IoTCredentials"), inner);
    EXPECT_THROW(CloudCredentials::fromJson(wrongType), JsonDecodeError);

    QJsonObject endpointNumber = json;
    endpointNumber.insert(QStringLiteral("Endpoint"), 1);
    EXPECT_THROW(CloudCredentials::fromJson(endpointNumber), JsonDecodeError);
}

// The device's product "438K" is supported. Without credentials its JSON has no "cloud" key at
// all.
TEST(PairedDeviceJson, RoundTripSupportAndStrictness) {
    PairedDevice plain(QStringLiteral("NK6-EU-MHA0000A"), QStringLiteral("Bedroom"),
                       QStringLiteral("438K"), QStringLiteral("secret"));
    EXPECT_TRUE(plain.supported());
    EXPECT_FALSE(plain.toJson().contains(QStringLiteral("cloud")));

    // A copy with credentials added, so the list round-trips both forms through serialized text
    // rather than in memory.
    PairedDevice remote = plain;
    remote.cloud = validCredentials();
    const QList<PairedDevice> list = {plain, remote};
    const QByteArray text = QJsonDocument(PairedDevice::listToJson(list)).toJson();
    EXPECT_EQ(PairedDevice::listFromJson(QJsonDocument::fromJson(text).array()), list);

    // Product matching is exact: lower case, other suffixes, empty text and a leading space are
    // all refused.
    for (const char* product : {"438", "438E", "438K", "438M"}) {
        EXPECT_TRUE(isSupportedProduct(QString::fromLatin1(product))) << product;
    }
    for (const char* product : {"438k", "438X", "475", "", " 438"}) {
        EXPECT_FALSE(isSupportedProduct(QString::fromLatin1(product))) << product;
    }

    // A missing password, a numeric password, an empty cloud object and a string cloud each throw.
    for (const char* bad :
         {R"({"serial":"S","name":"N","product":"438"})",
          R"({"serial":"S","name":"N","product":"438","password":1})",
          R"({"serial":"S","name":"N","product":"438","password":"p","cloud":{}})",
          R"({"serial":"S","name":"N","product":"438","password":"p","cloud":"x"})"}) {
        EXPECT_THROW(PairedDevice::fromJson(json::parseObject(bad)), JsonDecodeError) << bad;
    }
    // An explicit null "cloud" decodes to a device without credentials instead of throwing.
    EXPECT_FALSE(
        PairedDevice::fromJson(
            json::parseObject(
                R"({"serial":"S","name":"N","product":"438","password":"p","cloud":null})"))
            .cloud);
    // listFromJson requires an array, so an object throws.
    EXPECT_THROW(PairedDevice::listFromJson(QJsonValue(QJsonObject())), JsonDecodeError);
}

} // namespace
} // namespace nimbral
