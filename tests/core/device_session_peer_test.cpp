/*
 * Runs DeviceSession end to end over the shared peer fixture: a real broker, the real link and a
 * simulated purifier whose behaviour each test switches. The tests cover going live and a
 * confirmed change, a purifier that never sends state, changes that are ignored or only partly
 * applied, a full queue followed by losing the broker, and a rejected credential.
 */
#include "tests/core/device_session_peer_fixture.h"

#include <vector>

namespace nimbral {
namespace {

using namespace session_fixture;

TEST_F(DeviceSessionPeerTest, GoesLiveAndConfirmsAChangeAgainstReportedState) {
    ASSERT_TRUE(goLive());
    const DeviceSnapshot live = session->snapshot();
    // The status joins Connected with the source name given to DeviceSession::create.
    EXPECT_EQ(live.status, QStringLiteral("Connected · Local network"));
    EXPECT_EQ(live.state.value(QStringLiteral("fnsp")), QStringLiteral("0004"));
    EXPECT_EQ(live.sensors.value(QStringLiteral("p25r")), QStringLiteral("0012"));

    ControlRequest speed = request("set_fan_speed");
    speed.speed = 7;
    const std::optional<ControlReply> reply = submitAndWait(speed);
    ASSERT_TRUE(reply);
    EXPECT_FALSE(reply->error);
    ASSERT_TRUE(reply->devices && reply->devices->size() == 1);
    // The reply carries the snapshot after confirmation; power is on because a fan-speed change
    // also sends fpwr ON.
    EXPECT_EQ(reply->devices->at(0).speed(), 7);
    EXPECT_EQ(reply->devices->at(0).power(), true);
    EXPECT_EQ(purifier->state().value(QStringLiteral("fnsp")), QStringLiteral("0007"));

    // Oscillation goes out in the form this purifier reports.
    ControlRequest oscillate = request("set_oscillation");
    oscillate.enabled = true;
    const std::optional<ControlReply> swung = submitAndWait(oscillate);
    ASSERT_TRUE(swung);
    EXPECT_FALSE(swung->error);
    // The purifier reported oson as OIOF, so the session sends OION rather than ON.
    EXPECT_EQ(purifier->state().value(QStringLiteral("oson")), QStringLiteral("OION"));
}

// With a 1 s budget and a purifier that never reports, the first-state wait ends the connection.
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
    // Running out of the first-state wait still leaves the session wanting a connection, unlike a
    // refused login.
    EXPECT_TRUE(session->wantsConnection());
}

TEST_F(DeviceSessionPeerTest, IgnoredAndPartlyAppliedChangesAreNotConfirmed) {
    // The budget covers both the first state and each change: it is long enough for a first
    // state on a loaded machine, and each change here runs it out.
    ASSERT_TRUE(goLive(10.0));
    // Ignore leaves the state untouched, so the change is answered only when its budget runs out.
    purifier->setBehaviour(test::SimulatedPurifier::Behaviour::Ignore);
    std::optional<ControlReply> reply = submitAndWait(power(true));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->error, ControlError::unconfirmedChange);
    EXPECT_EQ(session->snapshot().status,
              QStringLiteral("Change was not confirmed. Refresh before retrying."));
    EXPECT_TRUE(session->snapshot().connected);

    // The purifier switches on and leaves automatic mode but keeps its speed.
    purifier->setBehaviour(test::SimulatedPurifier::Behaviour::ApplyPartly);
    // With fnsp ignored, fpwr and auto are applied but fnsp stays at 0004, so not every key is
    // confirmed.
    purifier->setIgnoredKeys({QStringLiteral("fnsp")});
    ControlRequest speed = request("set_fan_speed");
    speed.speed = 9;
    reply = submitAndWait(speed);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->error, ControlError::unconfirmedChange);
    // The part applied shows, whether it came before the budget ran out or after.
    EXPECT_TRUE(QTest::qWaitFor([this] { return session->snapshot().power() == true; }, 20000));
    // fnsp stays 0004, so the speed still reads 4.
    EXPECT_EQ(session->snapshot().speed(), 4);
}

TEST_F(DeviceSessionPeerTest, FullQueueIsBusyAndALostBrokerFailsEveryWaitingChange) {
    ASSERT_TRUE(goLive());
    purifier->setBehaviour(test::SimulatedPurifier::Behaviour::Ignore);
    std::vector<ControlReply> answers;
    // Seventeen changes fill the one in-flight slot and the sixteen waiting ones.
    for (int i = 0; i < 17; ++i) {
        session->submit(power(i % 2 == 0),
                        [&answers](const ControlReply& r) { answers.push_back(r); });
    }
    EXPECT_TRUE(answers.empty()); // one in flight, sixteen waiting
    // The eighteenth finds the queue full and is refused at once, before any other change is
    // answered.
    session->submit(power(true), [&answers](const ControlReply& r) { answers.push_back(r); });
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].error, ControlError::busy);

    // Losing the broker must answer all 17 remaining changes with connectionFailed, which brings
    // the total to 18.
    broker->kill();
    ASSERT_TRUE(QTest::qWaitFor([&answers] { return answers.size() == 18; }, 20000))
        << answers.size();
    for (size_t i = 1; i < answers.size(); ++i) {
        EXPECT_EQ(answers[i].error, ControlError::connectionFailed) << i;
    }
    EXPECT_EQ(session->snapshot().status, QStringLiteral("Disconnected from purifier."));
    EXPECT_FALSE(session->snapshot().connected);
    // A lost link also clears the reported state.
    EXPECT_TRUE(session->snapshot().state.isEmpty());
}

TEST_F(DeviceSessionPeerTest, RejectedCredentialStopsReconnecting) {
    makeSession(10.0, QStringLiteral("wrong"));
    session->connect(address.address());
    // A refused login clears wantsConnection, so the session stops retrying.
    ASSERT_TRUE(QTest::qWaitFor([this] { return !session->wantsConnection(); }, 20000));
    EXPECT_EQ(session->snapshot().status,
              QStringLiteral("MQTT login rejected. Check the device credential and serial."));
}

} // namespace
} // namespace nimbral
