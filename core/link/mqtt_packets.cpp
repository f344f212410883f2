/*
 * Builds and parses the MQTT packets the purifier link exchanges, as pure functions over byte
 * arrays. Outgoing packets are assembled as a type byte plus a body by the packet builders, then
 * framed by encodeMqttFrame. Incoming bytes accumulate in a buffer the caller owns, and
 * nextMqttFrame takes one complete frame off its front per call. Received bodies are then judged
 * by connackAccepted, subackAccepted, pubackIdentifier or readPublish; readPublish also prepares
 * the PUBACK that a QoS 1 delivery needs. All text fields share one length-prefixed encoding, and
 * a builder whose text field would overflow 16 bits yields nothing instead of a packet.
 */
#include "core/link/mqtt_packets.h"

#include "core/util/uuid.h"

#include <QJsonDocument>
#include <QJsonParseError>

namespace nimbral {
namespace {

// Big-endian, high byte first, as MQTT orders every two-byte integer: 0x1234 becomes 12 34.
void appendUint16(QByteArray& out, std::uint16_t value) {
    out.append(static_cast<char>(value >> 8));
    out.append(static_cast<char>(value & 0xFF));
}

// The caller must ensure offset + 1 lies inside bytes; readPublish and pubackIdentifier check the
// size first. Each byte is made unsigned before shifting, so 0xFF is not sign-extended into a
// negative value.
std::uint16_t readUint16(const QByteArray& bytes, qsizetype offset) {
    const auto high = static_cast<std::uint8_t>(bytes[offset]);
    const auto low = static_cast<std::uint8_t>(bytes[offset + 1]);
    return static_cast<std::uint16_t>((high << 8) | low);
}

// Appends a text field; false when the text is too long to be counted in 16 bits. A text
// is never truncated: a shortened serial or password would silently be a different one.
bool appendTextField(QByteArray& out, const QByteArray& utf8) {
    if (!fitsMqttTextField(utf8)) {
        return false;
    }
    appendUint16(out, static_cast<std::uint16_t>(utf8.size()));
    out.append(utf8);
    return true;
}

// Gives an unsigned view of one byte, so flag tests against values like 0x80 behave the same
// whether char is signed or not.
std::uint8_t byteAt(const QByteArray& bytes, qsizetype index) {
    return static_cast<std::uint8_t>(bytes[index]);
}

} // namespace

// Example: a 200-byte body gives the length bytes C8 01. First, 200 % 128 = 72, and adding the
// continuation bit 128 gives 200 (0xC8); then 200 / 128 = 1. Reserving body + 5 covers the type
// byte and up to four length bytes.
QByteArray encodeMqttFrame(std::uint8_t type, const QByteArray& body) {
    QByteArray frame;
    frame.reserve(body.size() + 5);
    frame.append(static_cast<char>(type));
    auto length = static_cast<std::uint64_t>(body.size());
    while (length >= 128) {
        frame.append(static_cast<char>((length % 128) + 128));
        length /= 128;
    }
    frame.append(static_cast<char>(length));
    frame.append(body);
    return frame;
}

std::optional<MqttPacket> nextMqttFrame(QByteArray& buffer) {
    const qsizetype size = buffer.size();
    if (size < 2) {
        return std::nullopt;
    }
    // The remaining length is read from up to four 7-bit groups, least significant first, and each
    // set high bit means another length byte follows. Until the next length byte has arrived,
    // nothing is returned and the buffer is not changed.
    qsizetype length = byteAt(buffer, 1) & 0x7F;
    qsizetype header = 2;
    if (byteAt(buffer, 1) & 0x80) {
        if (size < 3) {
            return std::nullopt;
        }
        length += static_cast<qsizetype>(byteAt(buffer, 2) & 0x7F) << 7;
        header = 3;
        if (byteAt(buffer, 2) & 0x80) {
            if (size < 4) {
                return std::nullopt;
            }
            length += static_cast<qsizetype>(byteAt(buffer, 3) & 0x7F) << 14;
            header = 4;
            if (byteAt(buffer, 3) & 0x80) {
                if (size < 5) {
                    return std::nullopt;
                }
                // A continuation bit on the fourth length byte would call for a fifth, which the
                // format does not allow.
                if (byteAt(buffer, 4) & 0x80) {
                    throw MqttFrameError("Malformed MQTT length");
                }
                length += static_cast<qsizetype>(byteAt(buffer, 4)) << 21;
                header = 5;
            }
            // Three or four length bytes can announce more than the limit; say so before
            // waiting for a body that will never be accepted.
            if (length > mqtt::kMaxBodySize) {
                throw MqttFrameError("MQTT packet too large");
            }
        }
    }
    // Waits until the header and the whole body are buffered. Example: 30 05 followed by three
    // body bytes gives size 5 and header 2, and 5 - 2 = 3 < 5, so nothing is returned yet.
    if (size - header < length) {
        return std::nullopt;
    }
    MqttPacket packet{byteAt(buffer, 0), buffer.mid(header, length)};
    // Removes exactly this frame, so the bytes of a following frame stay at the front for the next
    // call.
    buffer.remove(0, header + length);
    return packet;
}

bool fitsMqttTextField(const QByteArray& utf8) {
    return utf8.size() <= mqtt::kMaxTextFieldSize;
}

QString newLocalClientId() {
    return QStringLiteral("mac-") + Uuid::generate().toString().left(12);
}

std::optional<MqttPacket> localConnectPacket(const QString& clientId, const QString& serial,
                                             const QString& password) {
    QByteArray body;
    // The protocol name is a short fixed literal, so its text field always fits and the result is
    // not checked.
    appendTextField(body, QByteArrayLiteral("MQIsdp"));
    body.append(char(0x03)); // protocol level 3
    body.append(char(0xC2)); // user name, password, clean session; no will
    appendUint16(body, mqtt::kKeepAliveSeconds);
    // The payload order is fixed: client identifier, then user name (the serial), then password.
    // Any overlong field drops the whole packet rather than returning a partial body.
    if (!appendTextField(body, clientId.toUtf8()) || !appendTextField(body, serial.toUtf8()) ||
        !appendTextField(body, password.toUtf8())) {
        return std::nullopt;
    }
    return MqttPacket{mqtt::kConnect, body};
}

std::optional<MqttPacket> cloudConnectPacket(const CloudCredentials& cloud) {
    QByteArray body;
    // Only the client identifier follows in the payload, which matches flags that announce no user
    // name or password.
    appendTextField(body, QByteArrayLiteral("MQTT"));
    body.append(char(0x04)); // protocol level 4 (3.1.1)
    body.append(char(0x02)); // clean session only
    appendUint16(body, mqtt::kKeepAliveSeconds);
    if (!appendTextField(body, cloud.IoTCredentials.ClientId.toUtf8())) {
        return std::nullopt;
    }
    return MqttPacket{mqtt::kConnect, body};
}

std::optional<MqttPacket> subscribePacket(const QString& topicFilter) {
    QByteArray body;
    // The SUBSCRIBE body is the packet identifier, then the topic filter, then its requested-QoS
    // byte.
    appendUint16(body, mqtt::kSubscribePacketId);
    if (!appendTextField(body, topicFilter.toUtf8())) {
        return std::nullopt;
    }
    body.append(char(0x00)); // requested QoS 0
    return MqttPacket{mqtt::kSubscribe, body};
}

std::optional<MqttPacket> publishPacket(const QString& topic, std::uint16_t packetId,
                                        const QByteArray& payload) {
    QByteArray body;
    if (!appendTextField(body, topic.toUtf8())) {
        return std::nullopt;
    }
    // The identifier follows the topic and comes before the payload, as QoS 1 requires. The
    // payload is appended raw, with no length prefix, because the frame length bounds it.
    appendUint16(body, packetId);
    body.append(payload);
    return MqttPacket{mqtt::kPublishQos1, body};
}

// Echoes the identifier bytes unchanged, so they need no decoding and re-encoding.
MqttPacket pubackPacket(const QByteArray& identifierBytes) {
    return MqttPacket{mqtt::kPuback, identifierBytes};
}

MqttPacket pingreqPacket() {
    return MqttPacket{mqtt::kPingreq, {}};
}

bool connackAccepted(const QByteArray& body) {
    return body.size() == 2 && body[1] == 0;
}

bool subackAccepted(const QByteArray& body) {
    return body.size() == 3 && byteAt(body, 0) == 0x00 && byteAt(body, 1) == 0x01 &&
           byteAt(body, 2) <= 0x01;
}

std::optional<std::uint16_t> pubackIdentifier(const QByteArray& body) {
    if (body.size() != 2) {
        return std::nullopt;
    }
    return readUint16(body, 0);
}

ReceivedPublish readPublish(std::uint8_t type, const QByteArray& body,
                            const QByteArray& statusTopic) {
    ReceivedPublish result;
    if (body.size() < 2) {
        return result;
    }
    // The body layout is a two-byte topic length, the topic, the identifier (QoS 1 only) and then
    // the payload. A body shorter than its announced topic keeps the default Ignored outcome.
    const qsizetype topicLength = readUint16(body, 0);
    if (body.size() < 2 + topicLength) {
        return result;
    }
    // Equal bytes to our own (valid UTF-8) topic are valid UTF-8 as well; anything else is
    // another topic and dropped, whatever its QoS.
    if (QByteArrayView(body).sliced(2, topicLength) != QByteArrayView(statusTopic)) {
        return result;
    }
    // QoS sits in bits 1-2 of the type byte. For example, (0x32 >> 1) & 3 = 1, and 0x30 gives 0.
    const int qos = (type >> 1) & 3;
    if (qos >= 2) {
        result.outcome = ReceivedPublish::Outcome::Unsupported;
        return result;
    }
    qsizetype payloadStart = 2 + topicLength;
    if (qos == 1) {
        // A QoS 1 body must also hold the two identifier bytes; without them the delivery is
        // ignored and no PUBACK is built.
        if (body.size() < 4 + topicLength) {
            return result;
        }
        result.puback = pubackPacket(body.mid(2 + topicLength, 2));
        payloadStart += 2;
    }
    // Accepted is set before parsing, so a payload that is not a JSON object still yields its
    // PUBACK, with message left empty.
    result.outcome = ReceivedPublish::Outcome::Accepted;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(body.mid(payloadStart), &error);
    if (error.error == QJsonParseError::NoError && document.isObject()) {
        result.message = document.object();
    }
    return result;
}

} // namespace nimbral
