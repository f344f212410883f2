#pragma once

#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>

#include <optional>

namespace nimbral {

// The cloud WebSocket handshake request built from a purifier's cloud credentials: a plain
// value that the link turns into its network request. Header names keep their spelling;
// the order is the order in which they are set.
struct WebSocketRequest {
    QString url;
    double timeoutSeconds = 60.0;
    QList<QPair<QString, QString>> headers;

    friend bool operator==(const WebSocketRequest&, const WebSocketRequest&) = default;
};

// What lets the app reach one purifier through the vendor's cloud: the host of the cloud
// MQTT broker (an IoT data endpoint) and the custom-authorizer credentials it expects in
// the WebSocket handshake. Field names are the account service's own.
struct CloudCredentials {
    struct Credentials {
        QString ClientId;
        QString CustomAuthorizerName;
        QString TokenKey;
        QString TokenSignature;
        QString TokenValue;

        QJsonObject toJson() const;
        static Credentials fromJson(const QJsonValue& value); // throws JsonDecodeError

        friend bool operator==(const Credentials&, const Credentials&) = default;
    };

    QString Endpoint;
    Credentials IoTCredentials;

    // The handshake request, present only when every field has the exact shape the
    // service issues: the endpoint is one of the provider's IoT data endpoints, the token
    // header is not one the handshake itself uses, and no value can break a header line.
    std::optional<WebSocketRequest> request() const;

    QJsonObject toJson() const;
    static CloudCredentials fromJson(const QJsonValue& value); // throws JsonDecodeError

    friend bool operator==(const CloudCredentials&, const CloudCredentials&) = default;
};

// The provider's domain for IoT data endpoints; the China partition adds ".cn".
inline constexpr const char* kIotEndpointDomain = "amazonaws.com";

// Header names that the token header may not take, lower case.
extern const char* const kReservedHeaderNames[10];

// True when the text holds a character outside visible ASCII 0x21-0x7E (space included).
bool hasNonVisibleASCII(const QString& text);
// True when the text holds a character outside printable ASCII 0x20-0x7E.
bool hasNonPrintableASCII(const QString& text);

} // namespace nimbral
