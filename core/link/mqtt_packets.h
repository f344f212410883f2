#pragma once

#include "core/model/cloud_credentials.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <cstdint>
#include <optional>
#include <stdexcept>

namespace nimbral {

// The small subset of MQTT the purifier link speaks: one clean session, one QoS 0
// subscription, QoS 1 publishes, QoS 1 acknowledgements and keep-alive pings. No retained
// messages, will, unsubscribe, QoS 2 or resending. Every function here is pure.

// One MQTT packet: the first byte of the fixed header (packet type in the high four bits,
// flags in the low four) and the body (everything after the remaining-length field).
struct MqttPacket {
    std::uint8_t type = 0;
    QByteArray body;

    int packetType() const { return type >> 4; }

    friend bool operator==(const MqttPacket&, const MqttPacket&) = default;
};

namespace mqtt {

inline constexpr std::uint8_t kConnect = 0x10;
inline constexpr std::uint8_t kSubscribe = 0x82; // flag bits 0010 are mandatory
inline constexpr std::uint8_t kPublishQos1 = 0x32;
inline constexpr std::uint8_t kPuback = 0x40;
inline constexpr std::uint8_t kPingreq = 0xC0;

inline constexpr int kTypeConnack = 2;
inline constexpr int kTypePublish = 3;
inline constexpr int kTypePuback = 4;
inline constexpr int kTypeSuback = 9;

// Receive limits: four remaining-length bytes at most and a body of at most 1 MiB, so the
// largest frame is 1 + 4 + 1,048,576 bytes. The cloud link caps a WebSocket message there.
inline constexpr qsizetype kMaxBodySize = 1'048'576;
inline constexpr qsizetype kMaxFrameSize = 1 + 4 + kMaxBodySize;

// A text field carries a 16-bit byte count; longer texts cannot be encoded at all.
inline constexpr qsizetype kMaxTextFieldSize = 65'535;

// Announced in CONNECT; the link pings far more often than that.
inline constexpr std::uint16_t kKeepAliveSeconds = 30;

// The packet identifier the single SUBSCRIBE always uses.
inline constexpr std::uint16_t kSubscribePacketId = 1;

} // namespace mqtt

// A received byte stream that cannot be split into frames. The link drops the connection.
class MqttFrameError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    int code() const { return 1; }
};

// The frame bytes: type byte, remaining length in the fewest 7-bit groups (least
// significant first) and the body. No upper bound is checked here.
QByteArray encodeMqttFrame(std::uint8_t type, const QByteArray& body);
inline QByteArray encodeMqttFrame(const MqttPacket& packet) {
    return encodeMqttFrame(packet.type, packet.body);
}

// Takes the next complete frame off the front of `buffer`. Returns nothing, leaving the
// buffer untouched, while the frame is incomplete. Throws MqttFrameError ("MQTT packet too
// large", "Malformed MQTT length") as soon as the length bytes show the frame cannot be
// accepted, before any body byte is needed; the buffer is then untouched as well.
std::optional<MqttPacket> nextMqttFrame(QByteArray& buffer);

// True when the text fits an MQTT text field (at most 65,535 bytes of UTF-8).
bool fitsMqttTextField(const QByteArray& utf8);

// A fresh client identifier for the local link: "mac-" and the first twelve characters of
// a new random UUID in upper-case text form (8 hex digits, a hyphen, 3 hex digits).
QString newLocalClientId();

// CONNECT of the local link (MQTT 3.1, "MQIsdp" level 3): clean session, user name and
// password, keep-alive 30 s. Nothing when a field does not fit a text field.
std::optional<MqttPacket> localConnectPacket(const QString& clientId, const QString& serial,
                                             const QString& password);

// CONNECT of the cloud link (MQTT 3.1.1, "MQTT" level 4): clean session only, keep-alive
// 30 s, the credentials' ClientId as client identifier. The broker authenticates the
// WebSocket handshake, not this packet.
std::optional<MqttPacket> cloudConnectPacket(const CloudCredentials& cloud);

// SUBSCRIBE to one topic filter at QoS 0 with packet identifier 1.
std::optional<MqttPacket> subscribePacket(const QString& topicFilter);

// PUBLISH at QoS 1 (DUP and RETAIN clear).
std::optional<MqttPacket> publishPacket(const QString& topic, std::uint16_t packetId,
                                        const QByteArray& payload);

// PUBACK carrying the two identifier bytes of the PUBLISH it acknowledges, as received.
MqttPacket pubackPacket(const QByteArray& identifierBytes);

// PINGREQ: the frame C0 00.
MqttPacket pingreqPacket();

// CONNACK: accepted when the body is exactly two bytes with return code 0; the session
// present flag is not examined.
bool connackAccepted(const QByteArray& body);

// SUBACK: accepted when the body is exactly 00 01 (identifier 1) and a granted QoS of 0
// or 1. A failure code, QoS 2, another identifier or another length is a refusal.
bool subackAccepted(const QByteArray& body);

// PUBACK: the identifier it acknowledges, or nothing when the body is not two bytes.
std::optional<std::uint16_t> pubackIdentifier(const QByteArray& body);

// What a received PUBLISH asks of the link.
struct ReceivedPublish {
    enum class Outcome {
        Ignored,     // too short, another topic, or a QoS 1 packet without an identifier
        Unsupported, // QoS 2 or 3 on the status topic: the link cannot honour it
        Accepted,    // on the status topic; see puback and message
    };
    Outcome outcome = Outcome::Ignored;
    // For QoS 1: the PUBACK to send before anything else is done with the payload.
    std::optional<MqttPacket> puback;
    // The payload when it is a JSON object; a payload that is not is dropped silently.
    std::optional<QJsonObject> message;
};

// Applies the delivery rules to a received PUBLISH (type byte and body). Only deliveries on
// `statusTopic` (compared byte for byte with its UTF-8 form) are used.
ReceivedPublish readPublish(std::uint8_t type, const QByteArray& body,
                            const QByteArray& statusTopic);

} // namespace nimbral
