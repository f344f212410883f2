/*
 * Provides the fixture shared by the device session tests against a real broker. SetUp starts a
 * mosquitto broker in a scratch directory on a loopback address of its own, accepting one serial
 * and credential. It then starts a simulated purifier that logs in with the same serial, product
 * and credential and reports kState and kSensors. A test calls makeSession to build a
 * DeviceSession over the real link, or goLive to also connect and turn the Qt event loop until
 * both state and sensors are fresh. submitAndWait turns an asynchronous submit into a call that
 * returns the reply, or nothing if the wait runs out.
 */
#pragma once

// The fixture of the device session's peer tests, shared with its measurement in tests/bench.
#include "core/link/dyson_connection.h"
#include "core/session/device_session.h"
#include "tests/support/loopback_address.h"
#include "tests/support/mosquitto_broker.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/simulated_purifier.h"

#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

namespace nimbral::session_fixture {

// The serial and credential must match between the broker's login list, the purifier and the
// session, or the session's login is refused.
inline const QString kSerial = QStringLiteral("NK6-EU-MHA0002C");
inline const QString kProduct = QStringLiteral("438K");
inline const QString kCredential = QStringLiteral("bG1oSDhcw5Glo9hdau0qywUsJN70mZPu");

// The purifier's starting state; tests read fnsp 0004 and oson OIOF from it.
inline const QMap<QString, QString> kState = {{QStringLiteral("fpwr"), QStringLiteral("OFF")},
                                              {QStringLiteral("auto"), QStringLiteral("OFF")},
                                              {QStringLiteral("fnsp"), QStringLiteral("0004")},
                                              {QStringLiteral("nmod"), QStringLiteral("OFF")},
                                              {QStringLiteral("oson"), QStringLiteral("OIOF")},
                                              {QStringLiteral("sltm"), QStringLiteral("OFF")}};
inline const QMap<QString, QString> kSensors = {{QStringLiteral("p25r"), QStringLiteral("0012")},
                                                {QStringLiteral("hact"), QStringLiteral("0045")}};

// A request addressed to the simulated purifier's serial, with only the action set.
inline ControlRequest request(const char* action) {
    ControlRequest r;
    r.action = QString::fromLatin1(action);
    r.deviceID = kSerial;
    return r;
}

inline ControlRequest power(bool on) {
    ControlRequest r = request("set_power");
    r.enabled = on;
    return r;
}

// mosquitto on a loopback address of its own at the purifier's port, a libmosquitto client as
// the purifier, and the real link under a device session.
class DeviceSessionPeerTest : public ::testing::Test {
protected:
    // The broker is started first, because the purifier connects to it when it starts; an ASSERT
    // failure here ends the test before its body runs.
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

    // timeout is the session's budget for the first state and for each change; passing a different
    // password lets a test reach the rejected-login path.
    void makeSession(double timeout, const QString& password = kCredential) {
        session = DeviceSession::create(
            PairedDevice(kSerial, QStringLiteral("Study"), kProduct, password),
            std::make_unique<DysonConnection>(), timeout, QStringLiteral("Local network"));
    }

    // Returns false if state or sensors are still stale after 20 s of event-loop turns.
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
        // Empty when timeoutMs passed with no reply.
        return reply;
    }

    test::LoopbackAddress address{20, 29};
    test::ScratchDir scratch;
    std::unique_ptr<test::MosquittoBroker> broker;
    std::unique_ptr<test::SimulatedPurifier> purifier;
    std::vector<ControlReply> replies;
    // DeviceSession::create returns a shared_ptr, so the session is held that way.
    std::shared_ptr<DeviceSession> session;
};
} // namespace nimbral::session_fixture
