/*
 * Checks DysonConnection's cloud link against a scripted WebSocket MQTT broker with its own
 * certificates and a CONNECT proxy in front of it. makeLink routes the link through that proxy and
 * trusts the broker's authority unless given another list. openSession runs the usual start
 * (CONNECT, acceptance, SUBSCRIBE and two state requests) and then clears the recorded events, so
 * each test sees only what follows. The tests cover the handshake headers, MQTT frames split
 * across or packed into WebSocket messages, input that ends the link, closing from either side,
 * and certificate checks.
 */
#include "core/link/dyson_connection.h"
#include "core/link/link_texts.h"
#include "core/link/mqtt_packets.h"
#include "tests/core/link_test_support.h"
#include "tests/support/connect_proxy.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/scripted_web_socket_broker.h"
#include "tests/support/test_certificates.h"

#include <QDir>

#include <gtest/gtest.h>

#include <memory>

namespace nimbral {
namespace {

using test::hex;
using test::kCloudEndpoint;
using test::status;
using test::topicField;

// The status topic is built from the product type and serial that connectLink passes.
const QByteArray kCloudStatusTopic = "438M/XX9-EU-ABC1234D/status/current";

// A cloud link whose WebSocket reaches the scripted broker through the test proxy, with
// the production URL and host name, trusting only the scripted broker's authority.
class LinkCloudTest : public ::testing::Test {
protected:
    // Members are built in declaration order: scratch holds the broker's files, and the broker
    // must be listening before the proxy is pointed at its port.
    LinkCloudTest()
        : broker(scratch.path(), kCloudEndpoint), proxy(QHostAddress::LocalHost, broker.port()) {}

    std::unique_ptr<DysonConnection>
    makeLink(const CloudCredentials& cloud = test::testCloudCredentials(),
             const QList<QSslCertificate>& trusted = {}) {
        // An empty `trusted` list falls back to the scripted broker's own authority.
        auto link = std::make_unique<DysonConnection>(
            cloud,
            CloudTestRoute{proxy.proxy(), trusted.isEmpty() ? QList{broker.authority()} : trusted});
        recorder.attach(*link);
        return link;
    }

    static void connectLink(DysonConnection& link) {
        // Host, port and password mean nothing to a cloud link.
        link.connect(QStringLiteral("ignored.local"), QStringLiteral("XX9-EU-ABC1234D"),
                     QStringLiteral("438M"), QStringLiteral("unused"), 1);
    }

    void openSession(DysonConnection& link) {
        connectLink(link);
        ASSERT_TRUE(broker.nextPacket()); // CONNECT
        broker.acceptSession();
        for (int i = 0; i < 3; ++i) {
            ASSERT_TRUE(broker.nextPacket()); // SUBSCRIBE and the two state requests
        }
        ASSERT_TRUE(recorder.waitFor(QStringLiteral("ready:true")));
        recorder.events.clear();
    }

    test::ScratchDir scratch;
    test::ScriptedWebSocketBroker broker;
    test::ConnectProxy proxy;
    test::LinkRecorder recorder;
};

TEST_F(LinkCloudTest, HandshakeCarriesTheAuthorizerHeadersAndConnectFollows) {
    const CloudCredentials cloud = test::testCloudCredentials();
    auto link = makeLink(cloud);
    connectLink(*link);
    // These two events are recorded synchronously inside connect.
    EXPECT_EQ(recorder.events,
              QStringList({QStringLiteral("ready:false"), status(linktext::kConnectingCloud)}));
    const auto connect = broker.nextPacket();
    ASSERT_TRUE(connect);
    EXPECT_EQ(*connect, *cloudConnectPacket(cloud));

    // The proxy received exactly one CONNECT request, for the production endpoint on port 443.
    EXPECT_EQ(proxy.requestedTargets(), QStringList({kCloudEndpoint + QStringLiteral(":443")}));
    const QNetworkRequest handshake = broker.handshake();
    EXPECT_EQ(handshake.url().path(), QStringLiteral("/mqtt"));
    EXPECT_EQ(handshake.rawHeader("Host"), kCloudEndpoint.toLatin1());
    EXPECT_EQ(handshake.rawHeader("X-Token-Key"), cloud.IoTCredentials.TokenValue.toLatin1());
    EXPECT_EQ(handshake.rawHeader("X-Amz-CustomAuthorizer-Name"),
              cloud.IoTCredentials.CustomAuthorizerName.toLatin1());
    EXPECT_EQ(handshake.rawHeader("X-Amz-CustomAuthorizer-Signature"),
              cloud.IoTCredentials.TokenSignature.toLatin1());
    EXPECT_EQ(handshake.rawHeader("Sec-WebSocket-Protocol"), "mqtt");
    // The token travels only in the authorizer headers, with no cookie or Authorization header.
    EXPECT_FALSE(handshake.hasRawHeader("Cookie"));
    EXPECT_FALSE(handshake.hasRawHeader("Authorization"));

    broker.acceptSession();
    const auto subscribe = broker.nextPacket();
    ASSERT_TRUE(subscribe);
    // 0x82 is SUBSCRIBE: packet id 1, the topic, then a requested QoS of 0.
    EXPECT_EQ(*subscribe,
              (MqttPacket{0x82, hex("0001") + topicField(kCloudStatusTopic) + hex("00")}));
    ASSERT_TRUE(recorder.waitFor(status(linktext::kConnectedCloud)));
    // mid(2) skips the two events already checked after connect.
    EXPECT_EQ(recorder.events.mid(2),
              QStringList({QStringLiteral("ready:true"), status(linktext::kConnectedCloud)}));
    // After the SUBSCRIBE took id 1, the two state requests are PUBLISH packets with ids 2 and 3.
    for (const std::uint16_t id : {2, 3}) {
        const auto publish = broker.nextPacket();
        ASSERT_TRUE(publish);
        EXPECT_EQ(test::readSentPublish(publish->body).id, id);
    }
}

TEST_F(LinkCloudTest, FramesMaySpanMessagesAndShareThem) {
    auto link = makeLink();
    openSession(*link);
    const QByteArray first =
        encodeMqttFrame(0x30, topicField(kCloudStatusTopic) + R"({"msg":"FIRST"})");
    // 0x32 is a QoS 1 PUBLISH, so packet id 0x0102 follows the topic; the QoS 0 frames carry no
    // id.
    const QByteArray second =
        encodeMqttFrame(0x32, topicField(kCloudStatusTopic) + hex("0102") + R"({"msg":"SECOND"})");
    const QByteArray third =
        encodeMqttFrame(0x30, topicField(kCloudStatusTopic) + R"({"msg":"THIRD"})");
    // The first message ends inside the first frame. The second holds that frame's rest, the whole
    // second frame and one byte of the third.
    broker.sendBinary(first.left(5));
    broker.sendBinary(first.mid(5) + second + third.left(1));
    broker.sendBinary(third.mid(1));
    ASSERT_TRUE(recorder.waitFor(QStringLiteral("message:THIRD")));
    EXPECT_EQ(recorder.events,
              QStringList({QStringLiteral("message:FIRST"), QStringLiteral("message:SECOND"),
                           QStringLiteral("message:THIRD")}));
    // The QoS 1 message is acknowledged with a PUBACK (0x40) carrying its id.
    EXPECT_EQ(*broker.nextPacket(), (MqttPacket{0x40, hex("0102")}));
}

TEST_F(LinkCloudTest, WhatTheCloudLinkCannotUseEndsIt) {
    struct Case {
        const char* name;
        std::function<void(test::ScriptedWebSocketBroker&)> act;
        const char* text;
    };
    const Case cases[] = {
        {"text message", [](auto& b) { b.sendText(QStringLiteral("{}")); },
         linktext::kRemoteClosed},
        {"malformed length", [](auto& b) { b.sendBinary(hex("30 ff ff ff 80")); },
         linktext::kInvalidRemoteResponse},
        {"message over the size limit",
         [](auto& b) { b.sendBinary(QByteArray(mqtt::kMaxFrameSize + 1, '\0')); },
         linktext::kRemoteClosed},
        {"refused login", [](auto& b) { b.sendBinary(encodeMqttFrame(0x20, hex("0005"))); },
         linktext::kLoginRejected},
        {"QoS 2 delivery",
         [](auto& b) {
             // 0x34 is a PUBLISH with QoS 2, which carries packet id 1 after the topic.
             b.sendBinary(
                 encodeMqttFrame(0x34, topicField(kCloudStatusTopic) + hex("0001") + "{}"));
         },
         linktext::kUnsupportedDelivery},
    };
    // The broker is shared across the cases, so each case makes a fresh link on it.
    for (const Case& c : cases) {
        auto link = makeLink();
        openSession(*link);
        c.act(broker);
        ASSERT_TRUE(recorder.waitFor(status(c.text))) << c.name;
        EXPECT_EQ(recorder.events, QStringList({QStringLiteral("ready:false"), status(c.text)}))
            << c.name;
        // The loop waits for the client to leave and drains leftover packets, so the next case
        // starts with an empty queue.
        EXPECT_TRUE(broker.waitForClientGone()) << c.name;
        while (broker.nextPacket(20)) {
        }
    }
}

TEST_F(LinkCloudTest, ServerClosingTheConnectionEndsTheLink) {
    auto link = makeLink();
    openSession(*link);
    // The message sent before the close is reported before the link ends.
    broker.sendBinary(encodeMqttFrame(0x30, topicField(kCloudStatusTopic) + R"({"msg":"LAST"})"));
    broker.closeClient();
    ASSERT_TRUE(recorder.waitFor(status(linktext::kRemoteClosed)));
    EXPECT_EQ(recorder.events,
              QStringList({QStringLiteral("message:LAST"), QStringLiteral("ready:false"),
                           status(linktext::kRemoteClosed)}));
}

TEST_F(LinkCloudTest, DisconnectClosesWithGoingAway) {
    auto link = makeLink();
    openSession(*link);
    link->disconnect();
    // disconnect reports only ready:false, with no status text.
    EXPECT_EQ(recorder.events, QStringList({QStringLiteral("ready:false")}));
    ASSERT_TRUE(broker.waitForClientGone());
    // 1001 is the WebSocket close code for going away.
    EXPECT_EQ(broker.closeCode(), 1001);
}

TEST_F(LinkCloudTest, CredentialsWithoutARequestOpenNothing) {
    // The credentials name an endpoint other than kCloudEndpoint, and the link reports an invalid
    // pairing without any connection attempt.
    CloudCredentials cloud = test::testCloudCredentials(QStringLiteral("evil.example.com"));
    auto link = makeLink(cloud);
    connectLink(*link);
    EXPECT_EQ(recorder.events,
              QStringList({QStringLiteral("ready:false"), QStringLiteral("ready:false"),
                           status(linktext::kInvalidRemotePairing)}));
    EXPECT_FALSE(DysonConnectionTestAccess::watchdogRunning(*link));
    // The wait gives any late attempt time to reach the proxy before the check.
    QTest::qWait(100);
    EXPECT_TRUE(proxy.requestedTargets().isEmpty());
}

TEST_F(LinkCloudTest, TheServerMustProveItIsTheEndpoint) {
    test::ScratchDir otherDir;
    // An authority the link does not trust, and a trusted one that vouches for another name.
    const test::TestCertificates stranger(otherDir.path(), kCloudEndpoint);
    QDir(otherDir.path()).mkdir(QStringLiteral("other"));
    // A broker whose authority the link trusts but whose certificate names another host.
    test::ScriptedWebSocketBroker impostor(otherDir.file(QStringLiteral("other")),
                                           QStringLiteral("other.iot.eu-west-1.amazonaws.com"));
    test::ConnectProxy impostorProxy(QHostAddress::LocalHost, impostor.port());

    {
        auto link = makeLink(test::testCloudCredentials(), {stranger.authority()});
        connectLink(*link);
        ASSERT_TRUE(recorder.waitFor(status(linktext::kRemoteFailed)));
        // No MQTT packet reached the broker, so the attempt ended before CONNECT was sent.
        EXPECT_EQ(broker.pendingPackets(), 0);
    }
    recorder.events.clear();
    {
        DysonConnection link(test::testCloudCredentials(),
                             CloudTestRoute{impostorProxy.proxy(), {impostor.authority()}});
        recorder.attach(link);
        connectLink(link);
        ASSERT_TRUE(recorder.waitFor(status(linktext::kRemoteFailed)));
        EXPECT_EQ(impostor.pendingPackets(), 0);
    }
}

TEST_F(LinkCloudTest, ARefusedHandshakeFailsTheAttempt) {
    // The broker refuses the WebSocket upgrade itself.
    broker.setRefuseHandshake(true);
    auto link = makeLink();
    connectLink(*link);
    ASSERT_TRUE(recorder.waitFor(status(linktext::kRemoteFailed)));
    EXPECT_EQ(recorder.events.mid(2),
              QStringList({QStringLiteral("ready:false"), status(linktext::kRemoteFailed)}));
}

} // namespace
} // namespace nimbral
