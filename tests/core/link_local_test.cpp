/*
 * Drives the local MQTT link against a scripted loopback broker that hands back, one at a time,
 * each packet the link writes and replies with hand-built frames. The fixture connects the link.
 * openSession walks it through CONNECT, the CONNACK and SUBACK grant and the two state requests,
 * so a test starts from a ready session with an empty event list. LinkRecorder turns every status,
 * readiness and message callback into one string, so most checks compare event lists in order.
 * DysonConnectionTestAccess reads and sets private state such as the packet identifier and the
 * watchdog timer. The last two tests own the link through a unique_ptr so that a callback can
 * destroy it.
 */
#include "core/link/dyson_connection.h"
#include "core/link/link_texts.h"
#include "core/link/mqtt_packets.h"
#include "tests/core/link_test_support.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/scripted_broker.h"

#include <QRegularExpression>
#include <QTcpServer>

#include <gtest/gtest.h>

namespace nimbral {
namespace {

using test::hex;
using test::LinkRecorder;
using test::ScriptedBroker;
using test::status;
using test::topicField;

// The serial and product make up the status and command topics, as kLocalStatusTopic shows:
// product, serial, then status/current.
const QString kLocalSerial = QStringLiteral("NK6-EU-MHA0000A");
const QString kLocalProduct = QStringLiteral("438K");
// Sent as the CONNECT password; the debug test checks that this exact text never reaches standard
// error.
const QString kPassword = QStringLiteral("local-credential-0123456789");
const QByteArray kLocalStatusTopic = "438K/NK6-EU-MHA0000A/status/current";

class LinkLocalTest : public ::testing::Test {
protected:
    // Attached in the constructor, so even the ready:false that connect reports first is recorded.
    LinkLocalTest() { recorder.attach(link); }

    void connectLink(ScriptedBroker& to) {
        // Every fixture connection goes to loopback at the scripted broker's own port.
        link.connect(QStringLiteral("127.0.0.1"), kLocalSerial, kLocalProduct, kPassword,
                     to.port());
    }

    // Connects and lets the broker accept the session; returns with the two state requests
    // taken off the broker's queue.
    void openSession() {
        connectLink(broker);
        ASSERT_TRUE(broker.nextPacket()); // CONNECT
        broker.acceptSession();
        ASSERT_TRUE(broker.nextPacket()); // SUBSCRIBE
        ASSERT_TRUE(broker.nextPacket()); // REQUEST-CURRENT-STATE
        ASSERT_TRUE(broker.nextPacket()); // REQUEST-PRODUCT-ENVIRONMENT-CURRENT-SENSOR-DATA
        // Readiness comes asynchronously, so this waits rather than checks. Clearing the events
        // afterwards leaves each test with only what its own actions cause.
        ASSERT_TRUE(recorder.waitFor(QStringLiteral("ready:true")));
        recorder.events.clear();
    }

    // Takes the next packet and parses it as a PUBLISH. If no packet arrives it records a failure
    // and returns an empty SentPublish, so the caller's checks fail instead of dereferencing
    // nothing.
    test::SentPublish nextPublish() {
        const auto packet = broker.nextPacket();
        EXPECT_TRUE(packet);
        if (!packet) {
            return {};
        }
        // 0x32 is PUBLISH with QoS 1, so every request and command carries the packet identifier
        // that readSentPublish reads after the topic.
        EXPECT_EQ(packet->type, 0x32);
        return test::readSentPublish(packet->body);
    }

    // True when the broker receives nothing more within a short while.
    bool brokerHearsNothing() { return !broker.nextPacket(200); }

    ScriptedBroker broker;
    DysonConnection link;
    LinkRecorder recorder;
};

TEST_F(LinkLocalTest, ConnectSendsTheLocalConnectAfterReportingNotReady) {
    connectLink(broker);
    // Both reports come synchronously from connect, before any network event.
    EXPECT_EQ(recorder.events,
              QStringList({QStringLiteral("ready:false"), status(linktext::kConnecting)}));
    const auto connect = broker.nextPacket();
    ASSERT_TRUE(connect);
    EXPECT_EQ(connect->type, 0x10);
    const QByteArray& body = connect->body;
    // This is an MQTT 3.1 variable header: the protocol name with its two length bytes, level 3,
    // flags c2 for user name, password and clean session, and a keep-alive of 0x1e, which is 30
    // seconds.
    EXPECT_EQ(body.left(12), hex("0006") + "MQIsdp" + hex("03 c2 00 1e"));
    // The client identifier's length, 16, matches the pattern below: 4 + 8 + 1 + 3 characters.
    EXPECT_EQ(body.mid(12, 2), hex("0010"));
    const QString clientId = QString::fromUtf8(body.mid(14, 16));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^mac-[0-9A-F]{8}-[0-9A-F]{3}$"))
                    .match(clientId)
                    .hasMatch())
        << clientId.toStdString();
    // The payload starts at 14 + 16 = 30. The user name is the serial and the password is the
    // credential, each with its own length prefix.
    EXPECT_EQ(body.mid(30), topicField(kLocalSerial.toUtf8()) + topicField(kPassword.toUtf8()));
}

TEST_F(LinkLocalTest, GrantedSessionSubscribesReportsReadyAndRequestsState) {
    connectLink(broker);
    ASSERT_TRUE(broker.nextPacket());
    broker.acceptSession(); // CONNACK and SUBACK in one chunk

    const auto subscribe = broker.nextPacket();
    ASSERT_TRUE(subscribe);
    // Packet identifier 1, the status topic, and a requested QoS of 0 as the last byte.
    EXPECT_EQ(*subscribe,
              (MqttPacket{0x82, hex("0001") + topicField(kLocalStatusTopic) + hex("00")}));
    ASSERT_TRUE(recorder.waitFor(status(linktext::kConnected)));
    // The first two events are the ready:false and connecting reports from connect.
    EXPECT_EQ(recorder.events.mid(2),
              QStringList({QStringLiteral("ready:true"), status(linktext::kConnected)}));

    // Each request carries a UTC timestamp in whole seconds with a trailing Z.
    const QRegularExpression time(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ$"));
    const char* names[] = {"REQUEST-CURRENT-STATE",
                           "REQUEST-PRODUCT-ENVIRONMENT-CURRENT-SENSOR-DATA"};
    // The subscription's own pair takes 2 and 3; the first refresh gets 4 and 5.
    for (int round = 0; round < 2; ++round) {
        if (round == 1) {
            link.refresh();
        }
        for (int i = 0; i < 2; ++i) {
            const test::SentPublish sent = nextPublish();
            EXPECT_EQ(sent.topic, QStringLiteral("438K/NK6-EU-MHA0000A/command"));
            // Round 0 expects identifiers 2 and 3, and round 1 expects 4 and 5.
            EXPECT_EQ(sent.id, 2 + 2 * round + i);
            EXPECT_EQ(sent.message.keys(),
                      QStringList({QStringLiteral("msg"), QStringLiteral("time")}));
            EXPECT_EQ(sent.message.value(QStringLiteral("msg")).toString(), names[i]);
            EXPECT_TRUE(
                time.match(sent.message.value(QStringLiteral("time")).toString()).hasMatch());
        }
    }
    // The four events are the two from connect and the two from the grant, so refresh itself added
    // none.
    EXPECT_EQ(recorder.events.size(), 4) << "refresh reports nothing";
}

TEST_F(LinkLocalTest, SetPublishesTheChangeAndSaysSo) {
    openSession();
    link.set({{QStringLiteral("fpwr"), QStringLiteral("ON")}});
    // The command-sent text is reported synchronously, before the broker has answered anything.
    EXPECT_EQ(recorder.events, QStringList({status(linktext::kCommandSent)}));
    const test::SentPublish sent = nextPublish();
    // openSession's requests took identifiers 2 and 3, so the command gets 4.
    EXPECT_EQ(sent.id, 4);
    // QJsonObject keys come back sorted, so this checks the full set of fields and not the order
    // they were written in.
    EXPECT_EQ(sent.message.keys(),
              QStringList({QStringLiteral("data"), QStringLiteral("mode-reason"),
                           QStringLiteral("msg"), QStringLiteral("time")}));
    EXPECT_EQ(sent.message.value(QStringLiteral("msg")).toString(), QStringLiteral("STATE-SET"));
    EXPECT_EQ(sent.message.value(QStringLiteral("mode-reason")).toString(), QStringLiteral("LAPP"));
    EXPECT_EQ(sent.message.value(QStringLiteral("data")).toObject(),
              QJsonObject({{QStringLiteral("fpwr"), QStringLiteral("ON")}}));
}

TEST_F(LinkLocalTest, NothingIsPublishedOrClaimedWhileNotReady) {
    // Before any connect, refresh and set must neither send nor report.
    link.refresh();
    link.set({{QStringLiteral("fpwr"), QStringLiteral("ON")}});
    connectLink(broker);
    // Between CONNECT and the grant the link is not ready either.
    ASSERT_TRUE(broker.nextPacket()); // CONNECT, not yet answered
    recorder.events.clear();
    link.refresh();
    link.set({{QStringLiteral("fpwr"), QStringLiteral("ON")}});
    EXPECT_TRUE(brokerHearsNothing());
    EXPECT_TRUE(recorder.events.isEmpty()) << recorder.events.join(QLatin1Char('|')).toStdString();
    // Identifier 1 is the starting value, so neither refresh nor set took an identifier.
    EXPECT_EQ(DysonConnectionTestAccess::packetID(link), 1) << "no identifier is used";
}

TEST_F(LinkLocalTest, RefusalsEndTheLinkAndLaterFramesAreNotHandled) {
    // Each case is one reply chunk the broker writes right after the CONNECT, with the status text
    // the link must end on.
    struct Case {
        const char* name;
        QByteArray reply;
        const char* text;
    };
    // A good SUBACK for identifier 1 at QoS 0. It is appended after a bad CONNACK to show that the
    // link stops handling frames once it has refused.
    const QByteArray grant = encodeMqttFrame(0x90, hex("000100"));
    const QByteArray connack = encodeMqttFrame(0x20, hex("0000"));
    // A three-byte CONNACK body counts as a login refusal. A granted QoS 2 and a SUBACK for
    // identifier 2 count as subscription refusals. "malformed length" keeps its length field
    // continuing past four bytes. "too large" encodes 1 + 0·128 + 64·16384 = 1,048,577 bytes. 0x34
    // is PUBLISH at QoS 2.
    const Case cases[] = {
        {"CONNACK code 5", encodeMqttFrame(0x20, hex("0005")) + grant, linktext::kLoginRejected},
        {"CONNACK of 3 bytes", encodeMqttFrame(0x20, hex("000000")) + grant,
         linktext::kLoginRejected},
        {"SUBACK failure", connack + encodeMqttFrame(0x90, hex("000180")),
         linktext::kSubscriptionRejected},
        {"SUBACK QoS 2", connack + encodeMqttFrame(0x90, hex("000102")),
         linktext::kSubscriptionRejected},
        {"SUBACK other id", connack + encodeMqttFrame(0x90, hex("000200")),
         linktext::kSubscriptionRejected},
        {"malformed length", hex("30 ff ff ff 80"), linktext::kInvalidResponse},
        {"too large", hex("30 81 80 40"), linktext::kInvalidResponse},
        {"QoS 2 on the status topic",
         connack + encodeMqttFrame(0x34, topicField(kLocalStatusTopic) + hex("0001") + "{}") +
             grant,
         linktext::kUnsupportedDelivery},
    };
    for (const Case& c : cases) {
        recorder.events.clear();
        // The same link is reconnected for every case, which also shows that a refused session
        // leaves it open to a new connect.
        connectLink(broker);
        ASSERT_TRUE(broker.nextPacket()) << c.name;
        broker.send(c.reply);
        ASSERT_TRUE(recorder.waitFor(status(c.text))) << c.name;
        // Exactly one ready:false and the failure text follow the opening pair, and the frames
        // after the refusal add nothing.
        EXPECT_EQ(recorder.events.mid(2),
                  QStringList({QStringLiteral("ready:false"), status(c.text)}))
            << c.name;
        EXPECT_TRUE(broker.waitForClientGone()) << c.name;
        // The keep-alive watchdog must stop along with the socket.
        EXPECT_FALSE(DysonConnectionTestAccess::watchdogRunning(link)) << c.name;
        // Drains anything still queued, so the next case's nextPacket sees its own CONNECT.
        while (broker.nextPacket(50)) {
        }
    }
}

TEST_F(LinkLocalTest, DeliveriesOnTheStatusTopicAreAcknowledgedAndHandedOn) {
    connectLink(broker);
    ASSERT_TRUE(broker.nextPacket());
    // A CONNACK alone, with the SUBACK held back.
    broker.sendPacket(0x20, hex("0000"));
    ASSERT_TRUE(broker.nextPacket()); // SUBSCRIBE
    // A delivery before the SUBACK is used all the same.
    broker.sendPacket(0x30, topicField(kLocalStatusTopic) + R"({"msg":"EARLY"})");
    ASSERT_TRUE(recorder.waitFor(QStringLiteral("message:EARLY")));
    // Readiness waits for the SUBACK, which also triggers the two state requests drained below.
    broker.sendPacket(0x90, hex("000100"));
    ASSERT_TRUE(recorder.waitFor(QStringLiteral("ready:true")));
    ASSERT_TRUE(broker.nextPacket());
    ASSERT_TRUE(broker.nextPacket());

    // A QoS 1 delivery on another topic gets no PUBACK, and a QoS 2 one there does not end the
    // link. Neither is handed on.
    broker.sendPacket(0x32, topicField("438K/OTHER/status/current") + hex("0a0b") + "{}");
    broker.sendPacket(0x34, topicField("438K/OTHER/status/current") + hex("0a0c") + "{}");
    // Text that is not JSON is still acknowledged but not handed on, as the count of two messages
    // below shows.
    broker.sendPacket(0x32, topicField(kLocalStatusTopic) + hex("0a0d") + "not json");
    broker.sendPacket(0x32, topicField(kLocalStatusTopic) + hex("0a0e") +
                                R"({"msg":"CURRENT-STATE","product-state":{"fpwr":"ON"}})");
    ASSERT_TRUE(recorder.waitFor(QStringLiteral("message:CURRENT-STATE")));
    // PUBACKs (0x40) echo the identifiers in the order the deliveries came, and only for the
    // status topic.
    EXPECT_EQ(*broker.nextPacket(), (MqttPacket{0x40, hex("0a0d")}));
    EXPECT_EQ(*broker.nextPacket(), (MqttPacket{0x40, hex("0a0e")}));
    EXPECT_TRUE(brokerHearsNothing());
    // Only EARLY and CURRENT-STATE.
    EXPECT_EQ(recorder.messages.size(), 2);
    EXPECT_EQ(recorder.messages.last().value(QStringLiteral("product-state")).toObject(),
              QJsonObject({{QStringLiteral("fpwr"), QStringLiteral("ON")}}));
    EXPECT_EQ(recorder.events.count(QStringLiteral("ready:false")), 1) << "only the opening one";
}

TEST_F(LinkLocalTest, LastDeliveryComesBeforeTheEndOfStream) {
    openSession();
    broker.send(encodeMqttFrame(0x30, topicField(kLocalStatusTopic) + R"({"msg":"LAST"})"));
    // The frame and the close go out back to back, so the link sees the delivery and the end of
    // stream together. The expected order puts the message before readiness drops.
    broker.closeClient();
    ASSERT_TRUE(recorder.waitFor(status(linktext::kDisconnected)));
    EXPECT_EQ(recorder.events,
              QStringList({QStringLiteral("message:LAST"), QStringLiteral("ready:false"),
                           status(linktext::kDisconnected)}));
}

TEST_F(LinkLocalTest, UnreachableAddressesFail) {
    // Listening on port 0 picks a free port. Once the probe is destroyed nothing listens there, so
    // a connection to it is refused.
    quint16 closedPort = 0;
    {
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        closedPort = probe.serverPort();
    }
    // The .invalid top-level domain never resolves.
    const std::pair<QString, quint16> targets[] = {
        {QStringLiteral("127.0.0.1"), closedPort},
        {QStringLiteral("no-such-purifier.invalid"), 1883},
        // Refused inside connectToHost itself, before any event.
        {QStringLiteral("255.255.255.255"), 1883},
    };
    for (const auto& [host, port] : targets) {
        recorder.events.clear();
        link.connect(host, kLocalSerial, kLocalProduct, kPassword, port);
        // Name resolution may take a while, hence the ten-second limit.
        ASSERT_TRUE(recorder.waitFor(status(linktext::kConnectionFailed), 10'000))
            << host.toStdString();
        // Every failure path reports readiness false a second time, even the one refused before
        // any event.
        EXPECT_EQ(
            recorder.events,
            QStringList({QStringLiteral("ready:false"), status(linktext::kConnecting),
                         QStringLiteral("ready:false"), status(linktext::kConnectionFailed)}));
        EXPECT_FALSE(DysonConnectionTestAccess::watchdogRunning(link)) << host.toStdString();
    }
}

TEST_F(LinkLocalTest, DisconnectReportsNotReadyAndSendsNothing) {
    // Even a link that was never connected reports ready:false on disconnect.
    link.disconnect();
    EXPECT_EQ(recorder.events, QStringList({QStringLiteral("ready:false")}));

    openSession();
    link.disconnect();
    EXPECT_EQ(recorder.events, QStringList({QStringLiteral("ready:false")}));
    EXPECT_TRUE(broker.waitForClientGone());
    // The link closes the socket without sending an MQTT DISCONNECT.
    EXPECT_EQ(broker.pendingPackets(), 0) << "no MQTT DISCONNECT";
    EXPECT_FALSE(DysonConnectionTestAccess::watchdogRunning(link));
}

TEST_F(LinkLocalTest, AReplacedAttemptIsNotHeardFromAgain) {
    ScriptedBroker first;
    connectLink(first);
    ASSERT_TRUE(first.nextPacket());
    // This second connect replaces the first before its CONNECT is answered, so the first broker's
    // late grant must be ignored.
    connectLink(broker);
    first.acceptSession();
    ASSERT_TRUE(broker.nextPacket());
    broker.acceptSession();
    ASSERT_TRUE(recorder.waitFor(status(linktext::kConnected)));
    // Gives any late event from the first socket time to arrive.
    QTest::qWait(100);
    EXPECT_EQ(recorder.events.count(QStringLiteral("ready:true")), 1);
    // A SUBSCRIBE reaching the first broker would show that the stale grant had been acted on.
    EXPECT_EQ(first.pendingPackets(), 0) << "the first broker's grant was not answered";
}

TEST_F(LinkLocalTest, PacketIdentifiersWrapAndSurviveReconnects) {
    openSession();
    // Puts the counter just under the top of the 16-bit range.
    DysonConnectionTestAccess::setPacketID(link, 65'534);
    link.refresh();
    EXPECT_EQ(nextPublish().id, 65'535);
    // After 65,535 the next identifier is 2, so 0 and 1 are skipped.
    EXPECT_EQ(nextPublish().id, 2);
    // disconnect does not reset the counter, so the new session continues after 2.
    link.disconnect();
    openSession(); // its own pair of requests takes 3 and 4
    link.refresh();
    EXPECT_EQ(nextPublish().id, 5);
    EXPECT_EQ(nextPublish().id, 6);
}

TEST_F(LinkLocalTest, OversizedCredentialsAreRefusedWithoutConnecting) {
    // 65,536 characters is one more than a 16-bit MQTT length field can hold.
    link.connect(QStringLiteral("127.0.0.1"), kLocalSerial, kLocalProduct,
                 QString(65'536, QLatin1Char('p')), broker.port());
    // The refusal happens inside connect itself, so the events are checked without waiting. The
    // opening ready:false is followed by a second one and the login text.
    EXPECT_EQ(recorder.events,
              QStringList({QStringLiteral("ready:false"), QStringLiteral("ready:false"),
                           status(linktext::kLoginRejected)}));
    EXPECT_FALSE(DysonConnectionTestAccess::watchdogRunning(link));
    QTest::qWait(100);
    // No TCP connection was ever opened.
    EXPECT_EQ(broker.connectionCount(), 0);
}

TEST_F(LinkLocalTest, DebugOutputOnlyWhenAskedForAndWithoutSecrets) {
    test::ScratchDir scratch;
    // Only "1" turns output on; "0", "true" and an unset variable must leave standard error empty.
    const char* const settings[] = {"1", "0", "true", nullptr};
    for (const char* setting : settings) {
        if (setting) {
            qputenv("DYSON_DEBUG", setting);
        } else {
            qunsetenv("DYSON_DEBUG");
        }
        // Redirects file descriptor 2, so output written straight to it is caught as well.
        test::StderrCapture capture(scratch.file(QStringLiteral("stderr.txt")));
        openSession();
        // A second CONNACK with code 5 after the session ends the link with the login refusal, so
        // every round finishes the same way.
        broker.send(encodeMqttFrame(0x20, hex("0005")));
        ASSERT_TRUE(recorder.waitFor(status(linktext::kLoginRejected)));
        const QString output = capture.finish();
        // Unset at once, so later rounds and tests start without the variable.
        qunsetenv("DYSON_DEBUG");
        if (setting != nullptr && QByteArray(setting) == "1") {
            // 12 bytes of protocol header, 2 + 16 for the client identifier, and two length
            // prefixes of 2 each give 34, plus the serial and the password.
            const int connectLength = 34 + kLocalSerial.size() + kPassword.size();
            // The packet identifier, the topic's length prefix, the topic, and one requested-QoS
            // byte.
            const int subscribeLength = 2 + 2 + kLocalStatusTopic.size() + 1;
            // Packet types are the MQTT type numbers: 1 CONNECT, 2 CONNACK, 8 SUBSCRIBE, 9 SUBACK.
            // The grant's CONNACK body is 2 bytes and its SUBACK body is 3.
            const QStringList expected = {
                QStringLiteral("TCP connected; sending MQTT CONNECT"),
                QStringLiteral("Sending packet type 1, body length %1").arg(connectLength),
                QStringLiteral("Received packet type 2, body length 2"),
                QStringLiteral("Sending packet type 8, body length %1").arg(subscribeLength),
                QStringLiteral("Received packet type 9, body length 3"),
            };
            QStringList lines = output.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
            for (const QString& line : lines) {
                EXPECT_TRUE(line.startsWith(QStringLiteral("Dyson MQTT: "))) << line.toStdString();
            }
            for (QString& line : lines) {
                // 12 is the length of the "Dyson MQTT: " prefix.
                line.remove(0, 12);
            }
            // Only the first five lines are fixed; the refusal text only has to appear somewhere
            // among the rest.
            EXPECT_EQ(lines.mid(0, 5), expected);
            EXPECT_TRUE(lines.contains(QString::fromUtf8(linktext::kLoginRejected)));
            EXPECT_FALSE(output.contains(kPassword));
        } else {
            EXPECT_EQ(output, QString()) << setting;
        }
        // Drains leftovers so the next round's openSession starts with a fresh CONNECT.
        while (broker.nextPacket(50)) {
        }
    }
}

} // namespace
} // namespace nimbral

namespace nimbral {
namespace {

// An owner may drop its link from inside any callback; the link must not touch itself
// afterwards (the address sanitizer build catches it if it does).
TEST(LinkLifetimeTest, TheOwnerMayDropTheLinkFromInsideACallback) {
    // An accepted CONNACK and a SUBACK for identifier 1 in one chunk.
    const QByteArray grant =
        encodeMqttFrame(0x20, hex("0000")) + encodeMqttFrame(0x90, hex("000100"));
    const QByteArray delivery =
        encodeMqttFrame(0x30, topicField(kLocalStatusTopic) + R"({"msg":"A"})");
    struct Case {
        const char* name;
        QByteArray reply;
        std::function<bool(const QString&)> dropOn; // given each event
    };
    // Each drop point is one callback the link makes while handling a chunk, and each reply
    // carries more frames past that point.
    const Case cases[] = {
        {"on the connected text", grant + delivery,
         [](const QString& e) {
             return e == test::status(linktext::kConnected);
         }},
        {"on readiness", grant + delivery,
         [](const QString& e) {
             return e == "ready:true";
         }},
        {"on a message", grant + delivery + delivery,
         [](const QString& e) {
             return e == "message:A";
         }},
        {"on the failure's readiness", encodeMqttFrame(0x20, hex("0005")) + grant,
         [](const QString& e) {
             return e == "ready:false";
         }},
        {"on the failure text", encodeMqttFrame(0x20, hex("0005")) + grant,
         [](const QString& e) {
             return e == test::status(linktext::kLoginRejected);
         }},
    };
    for (const Case& c : cases) {
        ScriptedBroker broker;
        // Held in a unique_ptr so a callback can destroy it while the link is still inside its own
        // handling.
        auto link = std::make_unique<DysonConnection>();
        QStringList events;
        // Drops are armed only after the CONNECT arrives, so the ready:false that connect reports
        // first never triggers the failure cases.
        bool armed = false;
        const auto record = [&](const QString& event) {
            events << event;
            if (armed && c.dropOn(event)) {
                // Destroys the link from inside its own callback; the link must return without
                // touching freed state.
                link.reset();
            }
        };
        link->onStatus = [&](const QString& text) {
            record(QStringLiteral("status:") + text);
        };
        link->onReady = [&](bool ready) {
            record(ready ? QStringLiteral("ready:true") : QStringLiteral("ready:false"));
        };
        link->onMessage = [&](const QJsonObject& m) {
            record(QStringLiteral("message:") + m.value(QStringLiteral("msg")).toString());
        };
        link->connect(QStringLiteral("127.0.0.1"), kLocalSerial, kLocalProduct, kPassword,
                      broker.port());
        ASSERT_TRUE(broker.nextPacket()) << c.name;
        armed = true;
        broker.send(c.reply);
        // Every case must end in the drop.
        ASSERT_TRUE(QTest::qWaitFor([&] { return link == nullptr; }, 20000)) << c.name;
        // Gives any late callback a chance to appear before the check.
        QTest::qWait(50);
        // The last event must be the trigger itself, even though the reply held more frames, such
        // as the grant after a refusal or a second delivery, that would otherwise be reported.
        EXPECT_TRUE(c.dropOn(events.last())) << c.name << ": nothing is reported after the drop";
        EXPECT_TRUE(broker.waitForClientGone()) << c.name;
    }
}

} // namespace
} // namespace nimbral

namespace nimbral {
namespace {

// A delivery that waits in the socket when the end of stream is seen (its owner was still
// busy with the one before, in an event loop of its own) is handled before the link reports
// the loss; an owner that drops the link on it hears nothing more.
TEST(LinkLifetimeTest, TheOwnerMayDropTheLinkOnADeliveryThatCameWithTheEndOfStream) {
    ScriptedBroker broker;
    // Owned through a unique_ptr so onMessage can destroy it.
    auto link = std::make_unique<DysonConnection>();
    QStringList events;
    link->onReady = [&](bool ready) {
        events << (ready ? QStringLiteral("ready:true") : QStringLiteral("ready:false"));
    };
    link->onStatus = [&](const QString& text) {
        events << QStringLiteral("status:") + text;
    };
    link->onMessage = [&](const QJsonObject& m) {
        const QString msg = m.value(QStringLiteral("msg")).toString();
        events << QStringLiteral("message:") + msg;
        if (msg == QLatin1String("FIRST")) {
            // LAST and the end of stream are written while the link is still inside its FIRST
            // callback.
            broker.send(encodeMqttFrame(0x30, topicField(kLocalStatusTopic) + R"({"msg":"LAST"})"));
            broker.closeClient();
            // The owner is busy in an event loop of its own until the link is gone.
            (void)QTest::qWaitFor([&] { return link == nullptr; }, 20000);
        } else if (msg == QLatin1String("LAST")) {
            // This runs inside the nested wait above. Once the link is gone that wait returns and
            // the FIRST callback unwinds with no link left.
            link.reset();
        }
    };
    link->connect(QStringLiteral("127.0.0.1"), kLocalSerial, kLocalProduct, kPassword,
                  broker.port());
    ASSERT_TRUE(broker.nextPacket());
    // The grant and the first delivery arrive in one chunk.
    broker.send(encodeMqttFrame(0x20, hex("0000")) + encodeMqttFrame(0x90, hex("000100")) +
                encodeMqttFrame(0x30, topicField(kLocalStatusTopic) + R"({"msg":"FIRST"})"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return link == nullptr; }, 20000));
    QTest::qWait(50);
    // Nothing follows LAST: there is no ready:false or disconnected report from the end of stream.
    EXPECT_EQ(events.mid(events.indexOf(QStringLiteral("message:FIRST"))),
              QStringList({QStringLiteral("message:FIRST"), QStringLiteral("message:LAST")}));
}

} // namespace
} // namespace nimbral
