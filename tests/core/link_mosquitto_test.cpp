/*
 * Runs the link against a real mosquitto broker, with a simulated purifier as a second client on
 * it, so everything the link sends and receives passes through an independent MQTT implementation.
 * startBroker must run first. It starts mosquitto on a loopback address with one account for the
 * serial and credential, optionally with a WebSocket listener, and then starts the purifier, which
 * is given kState and kSensors and records the commands it receives. connectLocal attaches the
 * recorder and connects the link directly to the broker's port. The cloud test instead builds the
 * link with cloud credentials and a route through a connect proxy.
 */
#include "core/link/dyson_connection.h"
#include "core/link/link_texts.h"
#include "tests/core/link_test_support.h"
#include "tests/support/connect_proxy.h"
#include "tests/support/loopback_address.h"
#include "tests/support/mosquitto_broker.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/simulated_purifier.h"
#include "tests/support/test_certificates.h"

#include <QJsonArray>

#include <gtest/gtest.h>

#include <memory>

namespace nimbral {
namespace {

using test::status;

// Both the broker account and the purifier's topics use this serial and product.
const QString kBrokerSerial = QStringLiteral("NK6-EU-MHA0001B");
const QString kBrokerProduct = QStringLiteral("438E");
// The password for the broker account; any other text fails the login.
const QString kCredential = QStringLiteral("c2WvnpS5ILdkK3DwLCRkHGKwmoQxNNf=");

// The purifier's starting state; the tests read fnsp back and change fpwr.
const QMap<QString, QString> kState = {{QStringLiteral("fpwr"), QStringLiteral("ON")},
                                       {QStringLiteral("auto"), QStringLiteral("OFF")},
                                       {QStringLiteral("fnsp"), QStringLiteral("0004")}};
const QMap<QString, QString> kSensors = {{QStringLiteral("p25r"), QStringLiteral("0012")},
                                         {QStringLiteral("hact"), QStringLiteral("0045")}};

// mosquitto plays the purifier's broker and a libmosquitto client plays the purifier; the
// link is the only piece of ours in the conversation.
class LinkMosquittoPeerTest : public ::testing::Test {
protected:
    void startBroker(bool withWebSockets = false) {
        // One account, the serial with its credential; the last option list stays empty.
        MosquittoBrokerOptions options{address.address(), {{kBrokerSerial, kCredential}}, {}};
        if (withWebSockets) {
            options.webSocketHostName = test::kCloudEndpoint;
        }
        broker = std::make_unique<test::MosquittoBroker>(scratch.path(), options);
        ASSERT_TRUE(broker->start());
        // The purifier joins the same broker on its standard port before any test's link does.
        purifier = std::make_unique<test::SimulatedPurifier>(test::SimulatedPurifier::Options{
            address.address(), test::MosquittoBroker::kPort, kBrokerProduct, kBrokerSerial,
            kCredential, kState, kSensors});
        ASSERT_TRUE(purifier->start());
    }

    void connectLocal(DysonConnection& link, const QString& credential = kCredential) {
        recorder.attach(link);
        link.connect(address.address(), kBrokerSerial, kBrokerProduct, credential,
                     test::MosquittoBroker::kPort);
    }

    using MosquittoBrokerOptions = test::MosquittoBroker::Options;

    test::LoopbackAddress address{10, 19};
    test::ScratchDir scratch;
    std::unique_ptr<test::MosquittoBroker> broker;
    std::unique_ptr<test::SimulatedPurifier> purifier;
    test::LinkRecorder recorder;
};

TEST_F(LinkMosquittoPeerTest, LocalLinkReadsStateAndSensorsAndSetsAChange) {
    startBroker();
    DysonConnection link;
    connectLocal(link);
    // On failure the events are printed for diagnosis.
    ASSERT_TRUE(recorder.waitFor(QStringLiteral("message:ENVIRONMENTAL-CURRENT-SENSOR-DATA")))
        << recorder.events.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(recorder.events.mid(0, 4),
              QStringList({QStringLiteral("ready:false"), status(linktext::kConnecting),
                           QStringLiteral("ready:true"), status(linktext::kConnected)}));
    ASSERT_TRUE(recorder.waitFor(QStringLiteral("message:CURRENT-STATE")));
    const QJsonObject state =
        recorder.messages.first().value(QStringLiteral("product-state")).toObject();
    EXPECT_EQ(state.value(QStringLiteral("fnsp")).toString(), QStringLiteral("0004"));

    link.set({{QStringLiteral("fpwr"), QStringLiteral("OFF")}});
    ASSERT_TRUE(recorder.waitFor(QStringLiteral("message:STATE-CHANGE")));
    const QJsonObject change =
        recorder.messages.last().value(QStringLiteral("product-state")).toObject();
    // A STATE-CHANGE lists each changed key as a pair of old and new values.
    EXPECT_EQ(change.value(QStringLiteral("fpwr")).toArray(),
              QJsonArray({QStringLiteral("ON"), QStringLiteral("OFF")}));
    const QJsonObject command = purifier->commands().last();
    EXPECT_EQ(command.value(QStringLiteral("mode-reason")).toString(), QStringLiteral("LAPP"));
    // mosquitto acknowledged all three QoS 1 publishes.
    EXPECT_TRUE(QTest::qWaitFor([&] { return DysonConnectionTestAccess::awaitingCount(link) == 0; },
                                20000));
    // Exactly one state request was seen, so nothing repeated the one sent on connect.
    EXPECT_EQ(purifier->commandCount(QStringLiteral("REQUEST-CURRENT-STATE")), 1);
}

TEST_F(LinkMosquittoPeerTest, PingsAreAnswered) {
    startBroker();
    DysonConnection link;
    connectLocal(link);
    // Wait until the conversation is over: both answers in, both requests acknowledged.
    ASSERT_TRUE(recorder.waitFor(QStringLiteral("message:CURRENT-STATE")));
    ASSERT_TRUE(recorder.waitFor(QStringLiteral("message:ENVIRONMENTAL-CURRENT-SENSOR-DATA")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return DysonConnectionTestAccess::awaitingCount(link) == 0; },
                                20000));
    // Lets time pass, so a later receive gives a strictly greater lastReceived.
    QTest::qWait(20);
    const double before = DysonConnectionTestAccess::lastReceived(link);
    // Calling the tick directly sends the ping without waiting for the watchdog timer, and the
    // broker's answer moves lastReceived forward.
    DysonConnectionTestAccess::watchdogTick(link);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return DysonConnectionTestAccess::lastReceived(link) > before; }, 20000));
}

TEST_F(LinkMosquittoPeerTest, AWrongCredentialIsRejected) {
    startBroker();
    DysonConnection link;
    connectLocal(link, QStringLiteral("not-the-credential"));
    ASSERT_TRUE(recorder.waitFor(status(linktext::kLoginRejected)));
    // Skips the opening ready:false and connecting pair.
    EXPECT_EQ(recorder.events.mid(2),
              QStringList({QStringLiteral("ready:false"), status(linktext::kLoginRejected)}));
}

TEST_F(LinkMosquittoPeerTest, ABrokerThatDiesDisconnectsTheLink) {
    startBroker();
    DysonConnection link;
    connectLocal(link);
    ASSERT_TRUE(recorder.waitFor(QStringLiteral("message:CURRENT-STATE")));
    recorder.events.clear();
    broker->kill();
    ASSERT_TRUE(recorder.waitFor(status(linktext::kDisconnected)));
    // Only the last two events are checked, since deliveries still arriving around the kill may
    // come before them.
    EXPECT_EQ(recorder.events.mid(recorder.events.size() - 2),
              QStringList({QStringLiteral("ready:false"), status(linktext::kDisconnected)}));
}

TEST_F(LinkMosquittoPeerTest, CloudLinkOverTlsWebSockets) {
    startBroker(true);
    // Forwards to the broker's WebSocket port on the loopback address and records the targets the
    // link asks for.
    test::ConnectProxy proxy(QHostAddress(address.address()),
                             test::MosquittoBroker::kWebSocketPort);
    // The route pins this proxy and trusts only this broker's test certificate authority.
    DysonConnection link(test::testCloudCredentials(),
                         CloudTestRoute{proxy.proxy(), {broker->certificates()->authority()}});
    recorder.attach(link);
    // Host, password and port are left empty because the cloud credentials supply the endpoint.
    link.connect(QString(), kBrokerSerial, kBrokerProduct, QString(), 0);
    ASSERT_TRUE(recorder.waitFor(QStringLiteral("message:CURRENT-STATE")))
        << recorder.events.join(QLatin1Char('|')).toStdString() << broker->log().toStdString();
    EXPECT_EQ(recorder.events.mid(0, 4),
              QStringList({QStringLiteral("ready:false"), status(linktext::kConnectingCloud),
                           QStringLiteral("ready:true"), status(linktext::kConnectedCloud)}));
    // The purifier now applies only part of a command and ignores auto, so the change turns fpwr
    // OFF while auto stays OFF.
    purifier->setBehaviour(test::SimulatedPurifier::Behaviour::ApplyPartly);
    purifier->setIgnoredKeys({QStringLiteral("auto")});
    link.set({{QStringLiteral("fpwr"), QStringLiteral("OFF")},
              {QStringLiteral("auto"), QStringLiteral("ON")}});
    ASSERT_TRUE(recorder.waitFor(QStringLiteral("message:STATE-CHANGE")));
    const QJsonObject change =
        recorder.messages.last().value(QStringLiteral("product-state")).toObject();
    EXPECT_EQ(change.value(QStringLiteral("fpwr")).toArray().last().toString(),
              QStringLiteral("OFF"));
    EXPECT_EQ(change.value(QStringLiteral("auto")).toArray().last().toString(),
              QStringLiteral("OFF"));
    // The link asked the proxy for the endpoint name on port 443, never for the loopback address.
    EXPECT_EQ(proxy.requestedTargets(),
              QStringList({test::kCloudEndpoint + QStringLiteral(":443")}));
}

} // namespace
} // namespace nimbral
