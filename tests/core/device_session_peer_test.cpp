#include "core/link/dyson_connection.h"
#include "core/session/device_session.h"
#include "tests/support/loopback_address.h"
#include "tests/support/mosquitto_broker.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/simulated_purifier.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace nimbral {
namespace {

const QString kSerial = QStringLiteral("NK6-EU-MHA0002C");
const QString kProduct = QStringLiteral("438K");
const QString kCredential = QStringLiteral("bG9jYWwtc2Vzc2lvbi1jcmVkZW50aWFs");

const QMap<QString, QString> kState = {{QStringLiteral("fpwr"), QStringLiteral("OFF")},
                                       {QStringLiteral("auto"), QStringLiteral("OFF")},
                                       {QStringLiteral("fnsp"), QStringLiteral("0004")},
                                       {QStringLiteral("nmod"), QStringLiteral("OFF")},
                                       {QStringLiteral("oson"), QStringLiteral("OIOF")},
                                       {QStringLiteral("sltm"), QStringLiteral("OFF")}};
const QMap<QString, QString> kSensors = {{QStringLiteral("p25r"), QStringLiteral("0012")},
                                         {QStringLiteral("hact"), QStringLiteral("0045")}};

ControlRequest request(const char* action) {
    ControlRequest r;
    r.action = QString::fromLatin1(action);
    r.deviceID = kSerial;
    return r;
}

ControlRequest power(bool on) {
    ControlRequest r = request("set_power");
    r.enabled = on;
    return r;
}

// mosquitto on a loopback address of its own at the purifier's port, a libmosquitto client as
// the purifier, and the real link under a device session.
class DeviceSessionPeerTest : public ::testing::Test {
protected:
    void SetUp() override {
        broker = std::make_unique<test::MosquittoBroker>(
            scratch.path(),
            test::MosquittoBroker::Options{address.address(), {{kSerial, kCredential}}, {}});
        ASSERT_TRUE(broker->start());
        purifier = std::make_unique<test::SimulatedPurifier>(
            test::SimulatedPurifier::Options{address.address(), test::MosquittoBroker::kPort,
                                             kProduct, kSerial, kCredential, kState, kSensors});
        ASSERT_TRUE(purifier->start());
    }

    void makeSession(double timeout, const QString& password = kCredential) {
        session = DeviceSession::create(
            PairedDevice(kSerial, QStringLiteral("Study"), kProduct, password),
            std::make_unique<DysonConnection>(), timeout, QStringLiteral("Local network"));
    }

    bool goLive(double timeout = 10.0) {
        makeSession(timeout);
        session->connect(address.address());
        return QTest::qWaitFor(
            [this] { return !session->snapshot().stale() && !session->snapshot().sensorsStale(); },
            20000);
    }

    // Submits and turns the event loop until the reply comes.
    std::optional<ControlReply> submitAndWait(const ControlRequest& r, int timeoutMs = 20000) {
        std::optional<ControlReply> reply;
        session->submit(r, [&reply](const ControlReply& answer) { reply = answer; });
        (void)QTest::qWaitFor([&reply] { return reply.has_value(); }, timeoutMs);
        return reply;
    }

    test::LoopbackAddress address{20, 29};
    test::ScratchDir scratch;
    std::unique_ptr<test::MosquittoBroker> broker;
    std::unique_ptr<test::SimulatedPurifier> purifier;
    std::vector<ControlReply> replies;
    std::shared_ptr<DeviceSession> session;
};

TEST_F(DeviceSessionPeerTest, GoesLiveAndConfirmsAChangeAgainstReportedState) {
    ASSERT_TRUE(goLive());
    const DeviceSnapshot live = session->snapshot();
    EXPECT_EQ(live.status, QStringLiteral("Connected · Local network"));
    EXPECT_EQ(live.state.value(QStringLiteral("fnsp")), QStringLiteral("0004"));
    EXPECT_EQ(live.sensors.value(QStringLiteral("p25r")), QStringLiteral("0012"));

    ControlRequest speed = request("set_fan_speed");
    speed.speed = 7;
    const std::optional<ControlReply> reply = submitAndWait(speed);
    ASSERT_TRUE(reply);
    EXPECT_FALSE(reply->error);
    ASSERT_TRUE(reply->devices && reply->devices->size() == 1);
    EXPECT_EQ(reply->devices->at(0).speed(), 7);
    EXPECT_EQ(reply->devices->at(0).power(), true);
    EXPECT_EQ(purifier->state().value(QStringLiteral("fnsp")), QStringLiteral("0007"));

    // Oscillation goes out in the form this purifier reports.
    ControlRequest oscillate = request("set_oscillation");
    oscillate.enabled = true;
    const std::optional<ControlReply> swung = submitAndWait(oscillate);
    ASSERT_TRUE(swung);
    EXPECT_FALSE(swung->error);
    EXPECT_EQ(purifier->state().value(QStringLiteral("oson")), QStringLiteral("OION"));
}

TEST_F(DeviceSessionPeerTest, SilentPurifierEndsTheFirstStateWait) {
    purifier->setBehaviour(test::SimulatedPurifier::Behaviour::Silent);
    makeSession(1.0);
    session->connect(address.address());
    ASSERT_TRUE(QTest::qWaitFor(
        [this] {
            return session->snapshot().status ==
                   QStringLiteral("No device state received. Check pairing and connection.");
        },
        20000))
        << session->snapshot().status.toStdString();
    EXPECT_FALSE(session->snapshot().connected);
    EXPECT_TRUE(session->wantsConnection());
}

TEST_F(DeviceSessionPeerTest, IgnoredAndPartlyAppliedChangesAreNotConfirmed) {
    // The budget covers both the first state and each change: it is long enough for a first
    // state on a loaded machine, and each change here runs it out.
    ASSERT_TRUE(goLive(10.0));
    purifier->setBehaviour(test::SimulatedPurifier::Behaviour::Ignore);
    std::optional<ControlReply> reply = submitAndWait(power(true));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->error, ControlError::unconfirmedChange);
    EXPECT_EQ(session->snapshot().status,
              QStringLiteral("Change was not confirmed. Refresh before retrying."));
    EXPECT_TRUE(session->snapshot().connected);

    // The purifier switches on and leaves automatic mode but keeps its speed.
    purifier->setBehaviour(test::SimulatedPurifier::Behaviour::ApplyPartly);
    purifier->setIgnoredKeys({QStringLiteral("fnsp")});
    ControlRequest speed = request("set_fan_speed");
    speed.speed = 9;
    reply = submitAndWait(speed);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->error, ControlError::unconfirmedChange);
    // The part applied shows, whether it came before the budget ran out or after.
    EXPECT_TRUE(QTest::qWaitFor([this] { return session->snapshot().power() == true; }, 20000));
    EXPECT_EQ(session->snapshot().speed(), 4);
}

TEST_F(DeviceSessionPeerTest, FullQueueIsBusyAndALostBrokerFailsEveryWaitingChange) {
    ASSERT_TRUE(goLive());
    purifier->setBehaviour(test::SimulatedPurifier::Behaviour::Ignore);
    std::vector<ControlReply> answers;
    for (int i = 0; i < 17; ++i) {
        session->submit(power(i % 2 == 0),
                        [&answers](const ControlReply& r) { answers.push_back(r); });
    }
    EXPECT_TRUE(answers.empty()); // one in flight, sixteen waiting
    session->submit(power(true), [&answers](const ControlReply& r) { answers.push_back(r); });
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].error, ControlError::busy);

    broker->kill();
    ASSERT_TRUE(QTest::qWaitFor([&answers] { return answers.size() == 18; }, 20000))
        << answers.size();
    for (size_t i = 1; i < answers.size(); ++i) {
        EXPECT_EQ(answers[i].error, ControlError::connectionFailed) << i;
    }
    EXPECT_EQ(session->snapshot().status, QStringLiteral("Disconnected from purifier."));
    EXPECT_FALSE(session->snapshot().connected);
    EXPECT_TRUE(session->snapshot().state.isEmpty());
}

TEST_F(DeviceSessionPeerTest, RejectedCredentialStopsReconnecting) {
    makeSession(10.0, QStringLiteral("wrong"));
    session->connect(address.address());
    ASSERT_TRUE(QTest::qWaitFor([this] { return !session->wantsConnection(); }, 20000));
    EXPECT_EQ(session->snapshot().status,
              QStringLiteral("MQTT login rejected. Check the device credential and serial."));
}

// Time from submit to the confirmed reply, next to the time one message of the purifier takes
// from its publish through mosquitto into the session. The event loop runs until the callback
// quits it, so nothing polls. Printed for the record; the bound only catches a gross slowdown.
TEST_F(DeviceSessionPeerTest, MeasureConfirmationTime) {
    ASSERT_TRUE(goLive());
    std::vector<double> confirm;
    std::vector<double> hop;
    for (int i = 0; i < 20; ++i) {
        QEventLoop loop;
        QTimer::singleShot(20000, &loop, [&loop] { loop.exit(1); });
        QElapsedTimer timer;
        timer.start();
        std::optional<ControlReply> reply;
        session->submit(power(i % 2 == 0), [&](const ControlReply& answer) {
            reply = answer;
            loop.quit();
        });
        ASSERT_EQ(loop.exec(), 0);
        ASSERT_TRUE(reply && !reply->error);
        confirm.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);

        const QString marker = QString::number(i);
        QEventLoop hopLoop;
        QTimer::singleShot(20000, &hopLoop, [&hopLoop] { hopLoop.exit(1); });
        session->changed = [this, &hopLoop, marker] {
            if (session->snapshot().state.value(QStringLiteral("mark")) == marker) {
                hopLoop.quit();
            }
        };
        timer.restart();
        ASSERT_TRUE(purifier->publishStatus(QJsonObject{
            {QStringLiteral("msg"), QStringLiteral("STATE-CHANGE")},
            {QStringLiteral("product-state"), QJsonObject{{QStringLiteral("mark"), marker}}}}));
        ASSERT_EQ(hopLoop.exec(), 0);
        hop.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
        session->changed = [] {
        };
    }
    std::sort(confirm.begin(), confirm.end());
    std::sort(hop.begin(), hop.end());
    std::printf("submit to confirmed reply: median %.2f ms; purifier publish to session: median "
                "%.2f ms\n",
                confirm[confirm.size() / 2], hop[hop.size() / 2]);
    EXPECT_LT(confirm[confirm.size() / 2], 5000.0);
}

} // namespace
} // namespace nimbral
