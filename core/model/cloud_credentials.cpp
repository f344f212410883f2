/*
 * Checks a purifier's cloud credentials and, when every field has the expected shape, turns them
 * into the WebSocket handshake request; it also converts the credentials to and from JSON.
 * request() runs a fixed sequence of checks and returns nothing at the first one that fails. The
 * checks cover ASCII ranges, the endpoint and token-key patterns, the UUID form of the client id
 * and token value, reserved header names, header-value size and characters, and URL validity. Only
 * after all of them pass are the four headers set. fromJson passes on any decode error from the
 * json helpers.
 */
#include "core/model/cloud_credentials.h"

#include "core/util/json_fields.h"
#include "core/util/uuid.h"

#include <QRegularExpression>
#include <QUrl>

namespace nimbral {

// These are compared with the lower-cased token key, so every entry must be lower case. The last
// two are header names that request() sets itself.
const char* const kReservedHeaderNames[10] = {
    "host",
    "authorization",
    "cookie",
    "connection",
    "upgrade",
    "sec-websocket-key",
    "sec-websocket-protocol",
    "sec-websocket-version",
    "x-amz-customauthorizer-name",
    "x-amz-customauthorizer-signature",
};

namespace {

constexpr qsizetype kMaxHeaderValueBytes = 8191;

// Returns true as soon as one UTF-16 unit falls outside [low, high]; an empty text is never
// outside.
bool outside(const QString& text, char16_t low, char16_t high) {
    for (const QChar c : text) {
        if (c.unicode() < low || c.unicode() > high) {
            return true;
        }
    }
    return false;
}

const QRegularExpression& endpointPattern() {
    // The \A and \z anchors stop trailing text or a newline from passing, and escaping the domain
    // makes its dots match only dots. The match is case-sensitive, so an endpoint with upper-case
    // letters is refused.
    static const QRegularExpression pattern(
        QStringLiteral("\\A[a-z0-9-]+\\.iot\\.[a-z0-9-]+\\.%1(\\.cn)?\\z")
            .arg(QRegularExpression::escape(QString::fromLatin1(kIotEndpointDomain))));
    return pattern;
}

const QRegularExpression& tokenKeyPattern() {
    static const QRegularExpression pattern(QStringLiteral("\\A[A-Za-z0-9-]{1,128}\\z"));
    return pattern;
}

// Refuses an empty value, one over 8191 UTF-8 bytes, or one holding a control or non-ASCII
// character. A space is allowed here, unlike in the endpoint and the token key.
bool usableHeaderValue(const QString& value) {
    return !value.isEmpty() && value.toUtf8().size() <= kMaxHeaderValueBytes &&
           !hasNonPrintableASCII(value);
}

} // namespace

// A UTF-16 unit at or above 0x80, surrogates included, is outside both ranges, so testing
// units is the same as testing scalars here.
bool hasNonVisibleASCII(const QString& text) {
    return outside(text, 0x21, 0x7E);
}
bool hasNonPrintableASCII(const QString& text) {
    return outside(text, 0x20, 0x7E);
}

std::optional<WebSocketRequest> CloudCredentials::request() const {
    const Credentials& c = IoTCredentials;
    // Rules out spaces, control characters and non-ASCII before any pattern is matched.
    if (hasNonVisibleASCII(Endpoint) || hasNonVisibleASCII(c.TokenKey)) {
        return std::nullopt;
    }
    if (!endpointPattern().match(Endpoint).hasMatch()) {
        return std::nullopt;
    }
    if (!Uuid::parse(c.ClientId) || !Uuid::parse(c.TokenValue)) {
        return std::nullopt;
    }
    if (!tokenKeyPattern().match(c.TokenKey).hasMatch()) {
        return std::nullopt;
    }
    // Compared in lower case because header names are case-insensitive, so "Host" must be refused
    // just as "host" is.
    const QString lowerKey = c.TokenKey.toLower();
    for (const char* reserved : kReservedHeaderNames) {
        if (lowerKey == QLatin1String(reserved)) {
            return std::nullopt;
        }
    }
    if (!usableHeaderValue(c.CustomAuthorizerName) || !usableHeaderValue(c.TokenSignature)) {
        return std::nullopt;
    }
    const QString url = QStringLiteral("wss://") + Endpoint + QStringLiteral("/mqtt");
    // StrictMode refuses a URL that tolerant parsing would silently repair.
    if (!QUrl(url, QUrl::StrictMode).isValid()) {
        return std::nullopt;
    }

    WebSocketRequest request;
    request.url = url;
    request.timeoutSeconds = 60.0;
    // Keeps at most one header per name, compared without regard to case: a later set replaces the
    // value but keeps the first spelling and its position.
    const auto set = [&request](const QString& name, const QString& value) {
        for (auto& header : request.headers) {
            if (header.first.compare(name, Qt::CaseInsensitive) == 0) {
                header.second = value;
                return;
            }
        }
        request.headers.append({name, value});
    };
    set(QStringLiteral("Sec-WebSocket-Protocol"), QStringLiteral("mqtt"));
    set(c.TokenKey, c.TokenValue);
    set(QStringLiteral("X-Amz-CustomAuthorizer-Name"), c.CustomAuthorizerName);
    set(QStringLiteral("X-Amz-CustomAuthorizer-Signature"), c.TokenSignature);
    return request;
}

QJsonObject CloudCredentials::Credentials::toJson() const {
    return QJsonObject{
        {QStringLiteral("ClientId"), ClientId},
        {QStringLiteral("CustomAuthorizerName"), CustomAuthorizerName},
        {QStringLiteral("TokenKey"), TokenKey},
        {QStringLiteral("TokenSignature"), TokenSignature},
        {QStringLiteral("TokenValue"), TokenValue},
    };
}

// Every field is required; one missing field aborts the whole decode rather than producing a
// partial set.
CloudCredentials::Credentials CloudCredentials::Credentials::fromJson(const QJsonValue& value) {
    const QJsonObject o = json::toObject(value, QStringLiteral("IoTCredentials"));
    Credentials c;
    c.ClientId = json::requireString(o, "ClientId");
    c.CustomAuthorizerName = json::requireString(o, "CustomAuthorizerName");
    c.TokenKey = json::requireString(o, "TokenKey");
    c.TokenSignature = json::requireString(o, "TokenSignature");
    c.TokenValue = json::requireString(o, "TokenValue");
    return c;
}

QJsonObject CloudCredentials::toJson() const {
    return QJsonObject{
        {QStringLiteral("Endpoint"), Endpoint},
        {QStringLiteral("IoTCredentials"), IoTCredentials.toJson()},
    };
}

// The nested credentials must be an object under IoTCredentials and are decoded by
// Credentials::fromJson, so an error from either level passes out of this call.
CloudCredentials CloudCredentials::fromJson(const QJsonValue& value) {
    const QJsonObject o = json::toObject(value, QStringLiteral("cloud"));
    CloudCredentials credentials;
    credentials.Endpoint = json::requireString(o, "Endpoint");
    credentials.IoTCredentials = Credentials::fromJson(json::requireObject(o, "IoTCredentials"));
    return credentials;
}

} // namespace nimbral
