/*
 * Checks the MQTT framing and packet code of the device link against exact bytes. encodeMqttFrame
 * writes frames and nextMqttFrame cuts them from a receive buffer that keeps growing. The
 * acceptance functions judge CONNACK, SUBACK and PUBACK bodies, and the builders make CONNECT,
 * SUBSCRIBE, PUBLISH, PUBACK and PINGREQ packets. readPublish decides what an incoming PUBLISH
 * delivers. Most cases sit in tables run in a loop, and each failure message names its case.
 */
#include "core/link/mqtt_packets.h"

#include "core/model/cloud_credentials.h"
#include "tests/core/link_test_support.h"

#include <QJsonDocument>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace nimbral {
namespace {

using test::hex;

// Gives spaced lower-case hex such as "c0 00", the notation of the case tables, so a mismatch
// prints readable bytes.
std::string toHex(const QByteArray& bytes) {
    return bytes.toHex(' ').toStdString();
}

// Reads the frame error a buffer raises, or "" when it raises none.
std::string frameError(QByteArray& buffer) {
    // Returns the message of the frame error, or nothing when the buffer yields a frame or still
    // needs bytes; every frame error is expected to carry code 1.
    try {
        nextMqttFrame(buffer);
    } catch (const MqttFrameError& error) {
        EXPECT_EQ(error.code(), 1);
        return error.what();
    }
    return {};
}

// The remaining length is written seven bits per byte, lowest first, with 0x80 set on each byte
// that has another after it. So 128 is 0 with continuation (80) then 1 (01), and 16,384 = 128²
// needs a third byte.
TEST(MqttFrameTest, EncodesTheRemainingLengthInTheFewestGroups) {
    struct Case {
        qsizetype bodySize;
        const char* header;
    };
    const Case cases[] = {
        {0, "c0 00"},
        {127, "c0 7f"},
        {128, "c0 80 01"},
        {16'383, "c0 ff 7f"},
        {16'384, "c0 80 80 01"},
        {2'097'151, "c0 ff ff 7f"},
        {2'097'152, "c0 80 80 80 01"},
    };
    // Only the header prefix is compared byte by byte; the size and tail checks then show nothing
    // is padded and the body follows unchanged.
    for (const Case& c : cases) {
        const QByteArray body(c.bodySize, 'x');
        const QByteArray frame = encodeMqttFrame(0xC0, body);
        const QByteArray expected = hex(c.header);
        EXPECT_EQ(toHex(frame.left(expected.size())), toHex(expected)) << c.bodySize;
        EXPECT_EQ(frame.size(), expected.size() + c.bodySize) << c.bodySize;
        EXPECT_EQ(frame.mid(expected.size()), body) << c.bodySize;
    }
}

// The declared length is 5 but only three body bytes are present: no frame yet, and the buffer is
// left whole so the next read starts again from the type byte.
TEST(MqttFrameTest, WaitsForTheWholeFrameWithoutConsumingAnything) {
    QByteArray buffer = hex("30 05 01 02 03");
    EXPECT_FALSE(nextMqttFrame(buffer));
    EXPECT_EQ(toHex(buffer), "30 05 01 02 03");

    buffer.append(hex("04 05"));
    const auto frame = nextMqttFrame(buffer);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->type, 0x30);
    EXPECT_EQ(toHex(frame->body), "01 02 03 04 05");
    EXPECT_TRUE(buffer.isEmpty());
}

// "20 02 00 00" is a two-byte CONNACK and "90 03 00 01 00" a three-byte SUBACK; the lone d0 lacks
// its length byte and stays behind.
TEST(MqttFrameTest, TakesFramesOneByOneAndKeepsTheRest) {
    QByteArray buffer = hex("20 02 00 00 90 03 00 01 00 d0");
    auto first = nextMqttFrame(buffer);
    auto second = nextMqttFrame(buffer);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(*first, (MqttPacket{0x20, hex("0000")}));
    EXPECT_EQ(*second, (MqttPacket{0x90, hex("000100")}));
    EXPECT_FALSE(nextMqttFrame(buffer));
    EXPECT_EQ(toHex(buffer), "d0");
}

// Size is judged on the length bytes alone, so an oversized frame is refused without waiting for
// its body. Worked: 80 80 40 is 0 + 0·128 + 64·16,384 = 1,048,576, the limit itself; 81 80 40 is
// one more. ff ff 7f is 127 + 127·128 + 127·16,384 = 2,097,151.
TEST(MqttFrameTest, JudgesTheLengthAsSoonAsItsBytesAreIn) {
    struct Case {
        const char* buffer;
        const char* error; // "" = no error, no frame yet
    };
    const Case cases[] = {
        {"30", ""},
        {"30 ff", ""},
        {"30 ff ff", ""},
        {"30 ff ff ff", ""},                            // fourth length byte still missing
        {"30 ff ff ff 80", "Malformed MQTT length"},    // continuation on the fourth byte
        {"30 80 80 40", ""},                            // exactly 1 MiB: wait for the body
        {"30 81 80 40", "MQTT packet too large"},       // 1 MiB + 1, before any body byte
        {"30 ff ff 7f", "MQTT packet too large"},       // three length bytes can exceed it
        {"30 80 80 80 01", "MQTT packet too large"},    // four length bytes
        {"30 ff ff 7f 00 00", "MQTT packet too large"}, // body bytes do not matter
    };
    // Whether refused or incomplete, the buffer is never consumed.
    for (const Case& c : cases) {
        QByteArray buffer = hex(c.buffer);
        EXPECT_EQ(frameError(buffer), c.error) << c.buffer;
        EXPECT_EQ(toHex(buffer), toHex(hex(c.buffer))) << "buffer must stay as it was";
    }
}

TEST(MqttFrameTest, AcceptsLongerLengthEncodingsAndTheLargestBody) {
    // 80 00 writes zero in two bytes, longer than needed, and is still read as length 0; the
    // following "40 00" stays.
    QByteArray buffer = hex("30 80 00 40 00");
    const auto empty = nextMqttFrame(buffer);
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->body.isEmpty());
    EXPECT_EQ(toHex(buffer), "40 00");

    // 1 type byte + 3 length bytes + 1,048,576 body bytes.
    QByteArray largest = encodeMqttFrame(0x30, QByteArray(mqtt::kMaxBodySize, 'a'));
    EXPECT_EQ(largest.size(), mqtt::kMaxFrameSize - 1); // three length bytes suffice
    const auto frame = nextMqttFrame(largest);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->body.size(), mqtt::kMaxBodySize);
}

// The trailing PINGREQ shows the reader stops exactly at each frame's end, across one-, two- and
// three-byte lengths.
TEST(MqttFrameTest, ReadsBackEveryFrameItWrites) {
    for (const qsizetype size : {0, 1, 127, 128, 16'383, 16'384, 100'000}) {
        const QByteArray body(size, 'q');
        QByteArray buffer = encodeMqttFrame(0x32, body) + hex("c0 00");
        const auto frame = nextMqttFrame(buffer);
        ASSERT_TRUE(frame) << size;
        EXPECT_EQ(frame->body, body);
        EXPECT_EQ(toHex(buffer), "c0 00");
    }
}

TEST(MqttAcceptanceTest, ConnackAndSuback) {
    // A CONNACK passes only with exactly two bytes and return code 0; the first byte may be 0 or
    // 1.
    const std::pair<const char*, bool> connacks[] = {
        {"00 00", true},     {"01 00", true}, {"00 05", false},
        {"00 00 00", false}, {"00", false},   {"", false},
    };
    for (const auto& [body, accepted] : connacks) {
        EXPECT_EQ(connackAccepted(hex(body)), accepted) << "CONNACK " << body;
    }
    // A SUBACK must be exactly three bytes: packet identifier 1 and one granted QoS of 0 or 1. QoS
    // 2, the 0x80 failure code, another identifier (2, or 257 from "01 01") or a wrong length are
    // refused.
    const std::pair<const char*, bool> subacks[] = {
        {"00 01 00", true},  {"00 01 01", true},  {"00 01 02", false}, {"00 01 80", false},
        {"00 02 00", false}, {"01 01 00", false}, {"00 01", false},    {"00 01 00 00", false},
    };
    for (const auto& [body, accepted] : subacks) {
        EXPECT_EQ(subackAccepted(hex(body)), accepted) << "SUBACK " << body;
    }
    // An identifier is read only from a body of exactly two bytes, high byte first.
    EXPECT_EQ(pubackIdentifier(hex("ff fe")), 0xFFFE);
    EXPECT_FALSE(pubackIdentifier(hex("00 02 00")));
    EXPECT_FALSE(pubackIdentifier(hex("02")));
}

// MQTT 3.1 form: protocol "MQIsdp" level 3, flags c2 (user name, password, clean session),
// keep-alive 0x001e = 30 s. Then come the client id, the serial as user name and the password,
// each with a two-byte length.
TEST(MqttPacketBuildTest, LocalConnectByteForByte) {
    const auto packet = localConnectPacket(QStringLiteral("mac-0123ABCD-EF0"),
                                           QStringLiteral("AB1-EU-CDA1234A"), QStringLiteral("pw"));
    ASSERT_TRUE(packet);
    EXPECT_EQ(packet->type, 0x10);
    // The fixed part is 12 bytes. Add 18 for the 16-character client id with its length and 4 for
    // the serial and password length fields, and that makes the 34 counted below.
    EXPECT_EQ(toHex(packet->body),
              toHex(hex("0006") + "MQIsdp" + hex("03 c2 00 1e") + hex("0010") + "mac-0123ABCD-EF0" +
                    hex("000f") + "AB1-EU-CDA1234A" + hex("0002") + "pw"));
    // 34 + serial + password bytes
    EXPECT_EQ(packet->body.size(), 34 + 15 + 2);
}

// The id is "mac-", eight upper-case hex digits, "-", and three more; two calls in a row must
// differ.
TEST(MqttPacketBuildTest, LocalClientIdIsFreshAndShaped) {
    const QRegularExpression shape(QStringLiteral("^mac-[0-9A-F]{8}-[0-9A-F]{3}$"));
    const QString first = newLocalClientId();
    EXPECT_TRUE(shape.match(first).hasMatch()) << first.toStdString();
    EXPECT_NE(first, newLocalClientId());
}

// Each text field carries a two-byte length, so 65,535 bytes is the most that fits; a builder
// returns nothing rather than cut a longer text.
TEST(MqttPacketBuildTest, TextFieldsAreNeverCut) {
    const QString fits(65'535, QLatin1Char('p'));
    const QString tooLong(65'536, QLatin1Char('p'));
    const QString serial = QStringLiteral("ABCDEFGHIJKL");
    // With the 12-character serial the fixed part is 34 + 12 = 46 bytes, and the password fills
    // the rest.
    const auto largest = localConnectPacket(newLocalClientId(), serial, fits);
    ASSERT_TRUE(largest);
    EXPECT_EQ(largest->body.size(), 46 + 65'535);
    EXPECT_FALSE(localConnectPacket(newLocalClientId(), serial, tooLong));
    EXPECT_FALSE(localConnectPacket(newLocalClientId(), tooLong, QStringLiteral("p")));
    // Two bytes per character: 32,768 characters no longer fit.
    EXPECT_FALSE(subscribePacket(QString(32'768, QChar(0x00E9))));
    // The same limit holds for a PUBLISH topic.
    EXPECT_FALSE(publishPacket(tooLong, 2, "{}"));
}

// The cloud CONNECT uses MQTT 3.1.1 ("MQTT" level 4) with flags 02, clean session without user
// name or password. Keep-alive is 30 s, and the client id comes from the credentials (0x24 = 36
// characters), so the body is 12 + 36 bytes.
TEST(MqttPacketBuildTest, CloudConnectSubscribePublishPubackPing) {
    CloudCredentials cloud;
    cloud.IoTCredentials.ClientId = QStringLiteral("0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0");
    const auto connect = cloudConnectPacket(cloud);
    ASSERT_TRUE(connect);
    EXPECT_EQ(connect->type, 0x10);
    EXPECT_EQ(toHex(connect->body), toHex(hex("0004") + "MQTT" + hex("04 02 00 1e 00 24") +
                                          "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0"));
    EXPECT_EQ(connect->body.size(), 12 + 36);

    const auto subscribe = subscribePacket(QStringLiteral("438K/S1/status/current"));
    ASSERT_TRUE(subscribe);
    // 82 is SUBSCRIBE with its required flag bits. Its length 0x1b = 27 = 2 (identifier 1) + 2 +
    // 22 topic bytes + 1 requested QoS 0.
    EXPECT_EQ(toHex(encodeMqttFrame(*subscribe)),
              toHex(hex("82 1b 00 01 00 16") + "438K/S1/status/current" + hex("00")));

    const auto publish = publishPacket(QStringLiteral("438K/S1/command"), 0x0102, "{}");
    ASSERT_TRUE(publish);
    // 32 is PUBLISH at QoS 1. Its length 0x15 = 21 = 2 + 15 topic bytes + 2 identifier bytes + 2
    // payload bytes.
    EXPECT_EQ(toHex(encodeMqttFrame(*publish)),
              toHex(hex("32 15 00 0f") + "438K/S1/command" + hex("01 02") + "{}"));

    // The PUBACK echoes the identifier bytes it is given.
    EXPECT_EQ(toHex(encodeMqttFrame(pubackPacket(hex("ab cd")))), "40 02 ab cd");
    EXPECT_EQ(toHex(encodeMqttFrame(pingreqPacket())), "c0 00");
}

// The type's low nibble holds DUP (8), QoS (bits 1–2) and RETAIN (1). So 0x30 is QoS 0, 0x32 QoS
// 1, 0x34 QoS 2, 0x36 the invalid QoS 3, and 0x3B QoS 1 with DUP and RETAIN set.
TEST(MqttReceivedPublishTest, DeliveryRules) {
    const QByteArray status = "438/S/status/current";
    const QByteArray topicField = hex("0014") + status;
    const QByteArray otherField = hex("000b") + "438/S/other";
    using Outcome = ReceivedPublish::Outcome;
    struct Case {
        const char* name;
        std::uint8_t type;
        QByteArray body;
        Outcome outcome;
        const char* puback; // hex, or nullptr for none
        bool message;
    };
    // A PUBLISH on another topic, or too short to read, is Ignored, while QoS 2 or 3 on the status
    // topic is Unsupported. A QoS 1 status PUBLISH gets a PUBACK with its identifier even when its
    // payload is not a JSON object. A message comes only from a payload that parses whole as an
    // object.
    const Case cases[] = {
        {"empty body", 0x30, {}, Outcome::Ignored, nullptr, false},
        {"one byte", 0x30, hex("00"), Outcome::Ignored, nullptr, false},
        {"topic longer than body", 0x30, hex("0015") + status, Outcome::Ignored, nullptr, false},
        {"QoS 0 object", 0x30, topicField + R"({"msg":"X"})", Outcome::Accepted, nullptr, true},
        {"QoS 0 empty payload", 0x30, topicField, Outcome::Accepted, nullptr, false},
        {"QoS 1 object", 0x32, topicField + hex("1234") + "{}", Outcome::Accepted, "1234", true},
        {"QoS 1 not JSON", 0x32, topicField + hex("0007") + "nope", Outcome::Accepted, "0007",
         false},
        {"QoS 1 array", 0x32, topicField + hex("0007") + "[1]", Outcome::Accepted, "0007", false},
        {"QoS 1 scalar", 0x32, topicField + hex("0007") + "1", Outcome::Accepted, "0007", false},
        {"QoS 1 trailing garbage", 0x32, topicField + hex("0007") + "{}x", Outcome::Accepted,
         "0007", false},
        {"QoS 1 without identifier", 0x32, topicField + hex("12"), Outcome::Ignored, nullptr,
         false},
        {"QoS 1 other topic", 0x32, otherField + hex("0001") + "{}", Outcome::Ignored, nullptr,
         false},
        {"QoS 2 other topic", 0x34, otherField + hex("0001") + "{}", Outcome::Ignored, nullptr,
         false},
        {"QoS 2 status topic", 0x34, topicField + hex("0001") + "{}", Outcome::Unsupported, nullptr,
         false},
        {"QoS 3 status topic", 0x36, topicField + hex("0001") + "{}", Outcome::Unsupported, nullptr,
         false},
        {"DUP and RETAIN ignored", 0x3B, topicField + hex("0009") + "{}", Outcome::Accepted, "0009",
         true},
        {"invalid UTF-8 topic", 0x30, hex("0002 c3 28") + "{}", Outcome::Ignored, nullptr, false},
    };
    for (const Case& c : cases) {
        // The third argument is the status topic that accepted publishes must match.
        const ReceivedPublish result = readPublish(c.type, c.body, status);
        EXPECT_EQ(result.outcome, c.outcome) << c.name;
        if (c.puback) {
            ASSERT_TRUE(result.puback) << c.name;
            EXPECT_EQ(*result.puback, (MqttPacket{0x40, hex(c.puback)})) << c.name;
        } else {
            EXPECT_FALSE(result.puback) << c.name;
        }
        EXPECT_EQ(result.message.has_value(), c.message) << c.name;
    }
}

} // namespace
} // namespace nimbral
