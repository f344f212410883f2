/*
 * Unit-tests DeviceSession on a FakeTransport, an installed fake clock and a ManualScheduler, so
 * that link events, time and scheduled tasks are all driven by hand. The fixture builds one
 * session for a supported product with a 10 s budget and counts calls to its changed hook. goLive
 * connects, marks the link ready and delivers a complete state. Tests then feed state and sensor
 * reports through the fake link and check the snapshot and status text, what reached the transport
 * (calls), and the replies gathered by record(). They cover going live, the first-state wait,
 * merging reports, refusals, staleness, confirmation, per-change budgets, the queue limit, link
 * loss and dropping the session from inside callbacks.
 */
#include "core/session/device_session.h"
#include "core/session/state_values.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_transport.h"
#include "tests/support/manual_scheduler.h"

#include <QJsonArray>

#include <gtest/gtest.h>

#include <vector>

namespace nimbral {
namespace {

using test::FakeTransport;

// A state report puts its values under product-state; msg defaults to CURRENT-STATE, and tests
// pass STATE-CHANGE or other kinds.
QJsonObject stateReport(const QJsonObject& state, const char* kind = "CURRENT-STATE") {
    return QJsonObject{{QStringLiteral("msg"), QString::fromLatin1(kind)},
                       {QStringLiteral("product-state"), state}};
}

// A sensor report puts its values under data.
QJsonObject sensorReport(const QJsonObject& data) {
    return QJsonObject{{QStringLiteral("msg"), QStringLiteral("ENVIRONMENTAL-CURRENT-SENSOR-DATA")},
                       {QStringLiteral("data"), data}};
}

// These three keys make a state complete enough to go live, where fpwr and auto alone are not;
// extra adds keys or overrides these.
QJsonObject fullState(std::initializer_list<std::pair<const char*, const char*>> extra = {}) {
    QJsonObject state{{QStringLiteral("fpwr"), QStringLiteral("OFF")},
                      {QStringLiteral("auto"), QStringLiteral("OFF")},
                      {QStringLiteral("fnsp"), QStringLiteral("0004")}};
    for (const auto& [k, v] : extra) {
        state.insert(QString::fromLatin1(k), QString::fromLatin1(v));
    }
    return state;
}

ControlRequest sessionRequest(const char* action) {
    ControlRequest r;
    r.action = QString::fromLatin1(action);
    r.deviceID = QStringLiteral("SER-1");
    return r;
}

ControlRequest power(bool on) {
    ControlRequest r = sessionRequest("set_power");
    r.enabled = on;
    return r;
}

class DeviceSessionTest : public ::testing::Test {
protected:
    // scheduler is built on the clock installed by time, which is declared above it and so is
    // constructed first.
    DeviceSessionTest() : scheduler(time.clock) {
        auto transport = std::make_unique<FakeTransport>(calls);
        link = transport.get();
        // 10.0 is the budget for the first-state wait and for each change; the fixture keeps a raw
        // pointer to the transport before ownership moves into the session.
        session = DeviceSession::create(
            PairedDevice(QStringLiteral("SER-1"), QStringLiteral("Office"), QStringLiteral("438K"),
                         QStringLiteral("pw")),
            std::move(transport), 10.0, QStringLiteral("Local network"), scheduler);
        // Counts notifications, so tests can check that each delivered message notifies exactly
        // once.
        session->changed = [this] {
            ++changes;
        };
    }

    // Connected, ready and live with a complete state.
    void goLive(std::initializer_list<std::pair<const char*, const char*>> extra = {}) {
        session->connect(QStringLiteral("192.0.2.7"));
        link->becomeReady();
        link->deliver(stateReport(fullState(extra)));
        // ASSERT in a void helper only returns from goLive, so a failure here does not stop the
        // calling test by itself.
        ASSERT_FALSE(session->snapshot().stale());
    }

    // Each reply is appended in the order it arrives, so tests can check the answer order.
    std::function<void(const ControlReply&)> record() {
        return [this](const ControlReply& reply) {
            replies.push_back(reply);
        };
    }

    test::InstalledFakeClock time;
    test::ManualScheduler scheduler;
    FakeTransport::Calls calls;
    FakeTransport* link = nullptr;
    std::vector<ControlReply> replies;
    int changes = 0;
    // Last, so that it goes first: a session answers its waiting changes when dropped.
    std::shared_ptr<DeviceSession> session;
};

TEST_F(DeviceSessionTest, GoesLiveOnlyWithACompleteCurrentState) {
    EXPECT_EQ(session->snapshot().status, QStringLiteral("Waiting for purifier"));
    session->connect(QStringLiteral("192.0.2.7"));
    EXPECT_TRUE(session->connecting());
    EXPECT_EQ(calls.host, QStringLiteral("192.0.2.7"));
    // With no port given, the session connects to 1883, the usual MQTT port.
    EXPECT_EQ(calls.port, 1883);

    link->becomeReady();
    EXPECT_FALSE(session->connecting());
    EXPECT_TRUE(session->snapshot().connected);
    EXPECT_EQ(session->snapshot().status, QStringLiteral("Connected · requesting state…"));

    // An incomplete current state is merged into the snapshot, but it sets no stateAt and does not
    // make the session live.
    link->deliver(stateReport(QJsonObject{{QStringLiteral("fpwr"), QStringLiteral("ON")},
                                          {QStringLiteral("auto"), QStringLiteral("OFF")}}));
    EXPECT_EQ(session->snapshot().state.value(QStringLiteral("fpwr")), QStringLiteral("ON"));
    EXPECT_FALSE(session->snapshot().stateAt);
    EXPECT_EQ(session->snapshot().status, QStringLiteral("Connected · requesting state…"));

    // Sensor data counts from the first report, before the state is complete.
    link->deliver(sensorReport(QJsonObject{{QStringLiteral("p25r"), QStringLiteral("0007")}}));
    EXPECT_EQ(session->snapshot().sensorsAt, time.clock.wallNow());
    EXPECT_FALSE(session->snapshot().stateAt);

    time.clock.advance(2.0);
    // Two seconds later a complete state makes the session live, and stateAt is that moment.
    link->deliver(stateReport(fullState()));
    EXPECT_EQ(session->snapshot().stateAt, time.clock.wallNow());
    EXPECT_EQ(session->snapshot().status, QStringLiteral("Connected · Local network"));
    // The wait for the first state was cancelled.
    scheduler.advance(30.0);
    EXPECT_EQ(calls.disconnects, 1);

    // Once live, any state report refreshes the time and the status.
    link->set({});
    // Once live, a one-key STATE-CHANGE is enough to refresh stateAt.
    link->deliver(
        stateReport(QJsonObject{{QStringLiteral("nmod"), QStringLiteral("ON")}}, "STATE-CHANGE"));
    EXPECT_EQ(session->snapshot().stateAt, time.clock.wallNow());
    EXPECT_EQ(session->snapshot().status, QStringLiteral("Connected · Local network"));
}

TEST_F(DeviceSessionTest, GivesUpWhenNoStateArrives) {
    session->connect(QStringLiteral("h"));
    link->becomeReady();
    // The wait counts from readiness: still connected at 9.9 s, and given up at 10 s.
    scheduler.advance(9.9);
    EXPECT_TRUE(session->snapshot().connected);
    scheduler.advance(0.1);
    EXPECT_FALSE(session->snapshot().connected);
    EXPECT_EQ(session->snapshot().status,
              QStringLiteral("No device state received. Check pairing and connection."));
    EXPECT_TRUE(session->wantsConnection());
}

TEST_F(DeviceSessionTest, AnEarlierFirstStateWaitCannotEndALaterConnection) {
    session->connect(QStringLiteral("h"));
    link->becomeReady();
    scheduler.advance(8.0);
    // The link reports readiness again (a second subscription) without going down first.
    link->becomeReady();
    scheduler.advance(4.0); // 12 s after the first readiness, 4 s after the second
    EXPECT_TRUE(session->snapshot().connected);
    // The state arrives at 12 s, before the second wait is due, so the session goes live and stays
    // connected.
    link->deliver(stateReport(fullState()));
    scheduler.advance(20.0);
    EXPECT_TRUE(session->snapshot().connected);
    EXPECT_FALSE(session->snapshot().stale());
}

TEST_F(DeviceSessionTest, StatusTextsDriveTheFlags) {
    session->connect(QStringLiteral("h"));
    // The login-refused text is what clears wantsConnection and connecting.
    link->fail(QStringLiteral("MQTT login rejected. Check the device credential and serial."));
    EXPECT_FALSE(session->wantsConnection());
    EXPECT_FALSE(session->connecting());
    const int before = calls.connects;
    // While wantsConnection is false, connect does not reach the transport.
    session->connect(QStringLiteral("h"));
    EXPECT_EQ(calls.connects, before);
    session->setWantsConnection(true);
    session->connect(QStringLiteral("h"));
    EXPECT_EQ(calls.connects, before + 1);
    // A second connect while the attempt is under way does nothing.
    session->connect(QStringLiteral("h"));
    EXPECT_EQ(calls.connects, before + 1);

    // disconnect sets its own status and clears wantsConnection.
    session->disconnect();
    EXPECT_EQ(session->snapshot().status, QStringLiteral("Disconnected"));
    EXPECT_FALSE(session->wantsConnection());
    EXPECT_FALSE(session->snapshot().connected);
}

TEST_F(DeviceSessionTest, UnsupportedProductNeverConnects) {
    FakeTransport::Calls otherCalls;
    // The product code differs from 438K only in case; it is treated as unsupported, and connect
    // never reaches the transport.
    auto other = DeviceSession::create(PairedDevice(QStringLiteral("S"), QStringLiteral("N"),
                                                    QStringLiteral("438k"), QStringLiteral("p")),
                                       std::make_unique<FakeTransport>(otherCalls), 10.0,
                                       QStringLiteral("Local network"), scheduler);
    other->connect(QStringLiteral("h"));
    EXPECT_EQ(otherCalls.connects, 0);
}

TEST_F(DeviceSessionTest, MessagesMergeValuesAndTimes) {
    goLive();
    const double liveAt = time.clock.wallNow();
    time.clock.advance(3.0);
    changes = 0;
    // Values are turned into text: an array gives its last element (ON), a number gives its
    // digits, and an empty array gives [].
    link->deliver(stateReport(QJsonObject{{QStringLiteral("fpwr"),
                                           QJsonArray{QStringLiteral("OFF"), QStringLiteral("ON")}},
                                          {QStringLiteral("sltm"), QStringLiteral("0030")},
                                          {QStringLiteral("hflr"), 87},
                                          {QStringLiteral("odd"), QJsonArray{}}},
                              "STATE-CHANGE"));
    const DeviceSnapshot& s = session->snapshot();
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(s.state.value(QStringLiteral("fpwr")), QStringLiteral("ON"));
    EXPECT_EQ(s.state.value(QStringLiteral("fnsp")), QStringLiteral("0004")); // kept
    EXPECT_EQ(s.state.value(QStringLiteral("hflr")), QStringLiteral("87"));
    EXPECT_EQ(s.state.value(QStringLiteral("odd")), QStringLiteral("[]"));
    // Only keys in this report get the new time; fnsp keeps the time it was seen going live.
    EXPECT_EQ(s.stateObservedAt.value(QStringLiteral("fpwr")), time.clock.wallNow());
    EXPECT_EQ(s.stateObservedAt.value(QStringLiteral("fnsp")), liveAt);
    // A sleep timer in a state report also sets timerValue.
    EXPECT_EQ(s.timerValue, QStringLiteral("0030"));

    // The sleep timer may come with sensor data too; the latest report wins.
    time.clock.advance(1.0);
    // The latest sltm wins whichever report brings it, and OFF reads as 0 minutes.
    link->deliver(sensorReport(QJsonObject{{QStringLiteral("sltm"), QStringLiteral("OFF")},
                                           {QStringLiteral("pm25"), QStringLiteral("0003")}}));
    EXPECT_EQ(session->snapshot().timerValue, QStringLiteral("OFF"));
    EXPECT_EQ(session->snapshot().timerAt, time.clock.wallNow());
    EXPECT_EQ(session->snapshot().timerMinutes(), 0);

    // Messages that update nothing still notify once.
    changes = 0;
    // An empty message, an unknown msg, product-state without a known msg, and sensor data that is
    // not an object each leave the snapshot as it was.
    for (const QJsonObject& message :
         {QJsonObject{}, QJsonObject{{QStringLiteral("msg"), QStringLiteral("HELLO")}},
          QJsonObject{{QStringLiteral("product-state"), QStringLiteral("x")}},
          QJsonObject{{QStringLiteral("msg"), QStringLiteral("ENVIRONMENTAL-CURRENT-SENSOR-DATA")},
                      {QStringLiteral("data"), QJsonArray{}}}}) {
        const DeviceSnapshot before = session->snapshot();
        link->deliver(message);
        EXPECT_EQ(session->snapshot(), before);
    }
    EXPECT_EQ(changes, 4);

    // Readiness false clears everything reported but keeps the status until the next text.
    link->onReady(false);
    const DeviceSnapshot& down = session->snapshot();
    EXPECT_TRUE(down.state.isEmpty() && down.sensors.isEmpty() && down.stateObservedAt.isEmpty() &&
                down.sensorObservedAt.isEmpty());
    EXPECT_FALSE(down.stateAt || down.sensorsAt || down.timerAt || down.timerValue);
    EXPECT_EQ(down.status, QStringLiteral("Connected · Local network"));
}

TEST(StateValues, TextForms) {
    const QJsonObject object{
        {QStringLiteral("a"), QStringLiteral("ON")},
        {QStringLiteral("b"), 4},
        {QStringLiteral("c"), 1.5},
        {QStringLiteral("d"), QJsonArray{QStringLiteral("OFF"), QStringLiteral("ON")}},
        {QStringLiteral("e"), QJsonArray{1, QJsonArray{2, 3}}},
        {QStringLiteral("f"), QJsonValue()},
        {QStringLiteral("g"), true}};
    // Same rules as in reports: arrays give their last element written as compact JSON when it is
    // itself an array, null gives "null", and booleans give "true" or "false".
    const QMap<QString, QString> values = stringifyStateValues(object);
    EXPECT_EQ(values.value(QStringLiteral("a")), QStringLiteral("ON"));
    EXPECT_EQ(values.value(QStringLiteral("b")), QStringLiteral("4"));
    EXPECT_EQ(values.value(QStringLiteral("c")), QStringLiteral("1.5"));
    EXPECT_EQ(values.value(QStringLiteral("d")), QStringLiteral("ON"));
    EXPECT_EQ(values.value(QStringLiteral("e")), QStringLiteral("[2,3]"));
    EXPECT_EQ(values.value(QStringLiteral("f")), QStringLiteral("null"));
    EXPECT_EQ(values.value(QStringLiteral("g")), QStringLiteral("true"));
    // No key is dropped, not even the null one.
    EXPECT_EQ(values.size(), 7);
}

TEST_F(DeviceSessionTest, RefusalsBeforeQueuing) {
    struct Case {
        const char* what;
        ControlRequest request;
        std::initializer_list<std::pair<const char*, const char*>> state;
        ControlError error;
        std::optional<QString> message;
    };
    ControlRequest noChanges = sessionRequest("set_fan_speed");
    noChanges.speed = 11;
    ControlRequest night = sessionRequest("set_night_mode");
    night.enabled = true;
    ControlRequest angles = sessionRequest("set_oscillation_angles");
    angles.angleLow = 45;
    angles.angleHigh = 315;
    ControlRequest timer = sessionRequest("set_sleep_timer");
    timer.minutes = 30;
    const QString notReported = QStringLiteral("This control is not reported by this purifier.");
    const QString anglesText =
        QStringLiteral("Custom oscillation angles are not reported by this purifier.");
    // Speed 11 yields no changes, so it is refused with no message. Night mode needs nmod reported
    // as ON or OFF (lowercase on fails). Custom angles need oson, a CUST ancp and numeric angles
    // of at least 5. The timer needs sltm reported.
    const Case cases[] = {
        {"no changes", noChanges, {}, ControlError::invalidInput, std::nullopt},
        {"night not reported", night, {}, ControlError::invalidInput, notReported},
        {"night odd value", night, {{"nmod", "on"}}, ControlError::invalidInput, notReported},
        {"angles without oson",
         angles,
         {{"osal", "0045"}, {"osau", "0315"}, {"ancp", "CUST"}},
         ControlError::invalidInput,
         notReported},
        {"angle below 5",
         angles,
         {{"oson", "ON"}, {"osal", "0004"}, {"osau", "0315"}, {"ancp", "CUST"}},
         ControlError::invalidInput,
         anglesText},
        {"no ancp",
         angles,
         {{"oson", "ON"}, {"osal", "0045"}, {"osau", "0315"}},
         ControlError::invalidInput,
         anglesText},
        {"osau not a number",
         angles,
         {{"oson", "ON"}, {"osal", "0045"}, {"osau", "x"}, {"ancp", "CUST"}},
         ControlError::invalidInput,
         anglesText},
        {"no timer",
         timer,
         {},
         ControlError::invalidInput,
         QStringLiteral("Sleep timer is not reported by this purifier.")},
    };
    goLive();
    for (const Case& c : cases) {
        // Each case's keys are added to the complete state, so the session stays live while it
        // checks them.
        link->deliver(stateReport(fullState(c.state)));
        replies.clear();
        session->submit(c.request, record());
        ASSERT_EQ(replies.size(), 1u) << c.what;
        EXPECT_EQ(replies[0].error, c.error) << c.what;
        EXPECT_EQ(replies[0].message, c.message) << c.what;
        EXPECT_FALSE(replies[0].devices) << c.what;
        // Reset the reported state for the next case.
        link->onReady(false);
        link->becomeReady();
        link->deliver(stateReport(fullState()));
    }
    // No refusal sent anything to the transport.
    EXPECT_TRUE(calls.sets.isEmpty());
}

TEST_F(DeviceSessionTest, StalenessEdgeAndOfflineOrder) {
    goLive();
    // At exactly 90 s after the last state the session is not yet stale, so the change is sent.
    time.clock.advance(90.0);
    session->submit(power(true), record());
    EXPECT_EQ(calls.sets.size(), 1);
    EXPECT_FALSE(replies.size());

    // The confirming report also refreshes stateAt, so the stale check below counts from here.
    link->deliver(stateReport(fullState({{"fpwr", "ON"}})));
    ASSERT_EQ(replies.size(), 1u);
    // 90.001 s is past the 90 s limit, so the change is refused as offline before it is queued.
    time.clock.advance(90.001);
    session->submit(power(false), record());
    ASSERT_EQ(replies.size(), 2u);
    EXPECT_EQ(replies[1].error, ControlError::deviceUnavailable);
    EXPECT_EQ(replies[1].message, QStringLiteral("Purifier is offline or its state is stale."));

    // With the link down, the reported-key checks come first.
    link->onReady(false);
    ControlRequest night = sessionRequest("set_night_mode");
    night.enabled = true;
    // nmod is unreported now that the state is cleared, and that refusal comes before the offline
    // one.
    session->submit(night, record());
    EXPECT_EQ(replies.back().message,
              QStringLiteral("This control is not reported by this purifier."));
    // set_power has no reported-key check, so it reaches the offline refusal.
    session->submit(power(true), record());
    EXPECT_EQ(replies.back().error, ControlError::deviceUnavailable);
}

TEST_F(DeviceSessionTest, ConfirmationNeedsEveryKeyInOneReport) {
    goLive();
    ControlRequest speed = sessionRequest("set_fan_speed");
    speed.speed = 5;
    session->submit(speed, record());
    ASSERT_EQ(calls.sets.size(), 1);
    EXPECT_EQ(calls.sets[0].value(QStringLiteral("fnsp")), QStringLiteral("0005"));
    EXPECT_EQ(calls.refreshes, 1); // asked for the state right after sending
    EXPECT_EQ(session->snapshot().status,
              QStringLiteral("Command sent · awaiting reported state…"));

    // A report with only fnsp does not confirm; fpwr ON and auto OFF must come in the same report.
    link->deliver(
        stateReport(QJsonObject{{QStringLiteral("fnsp"), QStringLiteral("0005")}}, "STATE-CHANGE"));
    // fnsp "5" is not the "0005" that was sent: values are compared as text.
    link->deliver(stateReport(QJsonObject{{QStringLiteral("fpwr"), QStringLiteral("ON")},
                                          {QStringLiteral("auto"), QStringLiteral("OFF")},
                                          {QStringLiteral("fnsp"), QStringLiteral("5")}},
                              "STATE-CHANGE"));
    EXPECT_TRUE(replies.empty());
    // The fpwr array reads as its last element ON, so this report holds all three keys and
    // confirms.
    link->deliver(stateReport(QJsonObject{{QStringLiteral("fpwr"),
                                           QJsonArray{QStringLiteral("OFF"), QStringLiteral("ON")}},
                                          {QStringLiteral("auto"), QStringLiteral("OFF")},
                                          {QStringLiteral("fnsp"), QStringLiteral("0005")}},
                              "STATE-CHANGE"));
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_FALSE(replies[0].error);
    ASSERT_TRUE(replies[0].devices);
    EXPECT_EQ(replies[0].devices->at(0).state.value(QStringLiteral("fnsp")),
              QStringLiteral("0005"));
    EXPECT_EQ(replies[0].devices->at(0).status, QStringLiteral("Connected · Local network"));
    // The deadline was cancelled.
    scheduler.advance(20.0);
    EXPECT_EQ(replies.size(), 1u);
}

TEST_F(DeviceSessionTest, OscillationIsSentInTheReportedForm) {
    // oson is reported as OIOF, so an on request is sent as OION.
    goLive({{"oson", "OIOF"}});
    ControlRequest on = sessionRequest("set_oscillation");
    on.enabled = true;
    session->submit(on, record());
    ASSERT_EQ(calls.sets.size(), 1);
    EXPECT_EQ(calls.sets[0],
              (QMap<QString, QString>{{QStringLiteral("oson"), QStringLiteral("OION")}}));
    link->deliver(
        stateReport(QJsonObject{{QStringLiteral("oson"), QStringLiteral("OION")}}, "STATE-CHANGE"));
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_FALSE(replies[0].error);

    // Once the purifier reports OFF, the same request is sent as ON.
    link->deliver(
        stateReport(QJsonObject{{QStringLiteral("oson"), QStringLiteral("OFF")}}, "STATE-CHANGE"));
    session->submit(on, record());
    EXPECT_EQ(calls.sets[1].value(QStringLiteral("oson")), QStringLiteral("ON"));
}

TEST_F(DeviceSessionTest, SleepTimerConfirmedBySensorData) {
    goLive();
    link->deliver(sensorReport(QJsonObject{{QStringLiteral("sltm"), QStringLiteral("OFF")}}));
    ControlRequest timer = sessionRequest("set_sleep_timer");
    timer.minutes = 30;
    session->submit(timer, record());
    ASSERT_EQ(calls.sets.size(), 1);
    // sltm 0031 is not the 0030 that was sent, so this report does not confirm.
    link->deliver(sensorReport(QJsonObject{{QStringLiteral("sltm"), QStringLiteral("0031")}}));
    EXPECT_TRUE(replies.empty());
    link->deliver(sensorReport(QJsonObject{{QStringLiteral("sltm"), QStringLiteral("0030")}}));
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].devices->at(0).sensors.value(QStringLiteral("sltm")),
              QStringLiteral("0030"));
}

TEST_F(DeviceSessionTest, BudgetRunsFromQueuingAndDeadlineFailsTheWholeQueue) {
    goLive();
    session->submit(power(true), record()); // in flight, queued at 0
    time.clock.advance(4.0);
    session->submit(power(false), record()); // queued at 4
    time.clock.advance(4.0);
    // A report of any msg kind with product-state can confirm; this one answers the first change
    // and sends the second.
    link->deliver(stateReport(QJsonObject{{QStringLiteral("fpwr"), QStringLiteral("ON")}}, "X"));
    ASSERT_EQ(replies.size(), 1u);
    ASSERT_EQ(calls.sets.size(), 2); // the second started at 8 s
    // Its deadline is at 4 + 10 = 14 s, 6 s after it was sent.
    scheduler.advance(5.9);
    EXPECT_EQ(replies.size(), 1u);
    // These three are queued at 13.9 s, 0.1 s before the second change's deadline.
    session->submit(power(true), record());
    session->submit(power(false), record());
    session->submit(power(true), record());
    // At 14 s the deadline answers the in-flight change and all three queued ones, however
    // recently they were queued.
    scheduler.advance(0.1);
    ASSERT_EQ(replies.size(), 5u);
    for (size_t i = 1; i < 5; ++i) {
        EXPECT_EQ(replies[i].error, ControlError::unconfirmedChange) << i;
        EXPECT_FALSE(replies[i].message);
    }
    EXPECT_EQ(calls.sets.size(), 2); // the queued ones were never sent
    EXPECT_EQ(session->snapshot().status,
              QStringLiteral("Change was not confirmed. Refresh before retrying."));
    EXPECT_TRUE(session->snapshot().connected); // the link stays up
}

TEST_F(DeviceSessionTest, ChangeWhoseBudgetRanOutInTheQueueIsNeverSent) {
    goLive();
    session->submit(power(true), record());
    // Its budget runs from queuing at 0, so it is due at 10 s.
    session->submit(power(false), record()); // queued at 0
    ControlRequest night = sessionRequest("set_fan_speed");
    night.speed = 3;
    time.clock.advance(9.0);
    session->submit(night, record()); // queued at 9
    // The first is confirmed only at 10 s (the deadline task has not run yet on a busy loop).
    time.clock.advance(1.0);
    // When the first change is confirmed at 10 s, the second has used up its budget while waiting;
    // it is answered unconfirmedChange without being sent, and the fan-speed change queued at 9
    // goes out instead.
    link->deliver(stateReport(QJsonObject{{QStringLiteral("fpwr"), QStringLiteral("ON")}}, "X"));
    ASSERT_EQ(replies.size(), 2u);
    EXPECT_FALSE(replies[0].error);
    EXPECT_EQ(replies[1].error, ControlError::unconfirmedChange);
    ASSERT_EQ(calls.sets.size(), 2);
    EXPECT_EQ(calls.sets[1].value(QStringLiteral("fnsp")), QStringLiteral("0003"));
}

TEST_F(DeviceSessionTest, QueueLimitIsSixteenBehindTheOneInFlight) {
    goLive();
    // The first change goes in flight and the other fifteen wait.
    for (int i = 0; i < 16; ++i) {
        session->submit(power(i % 2 == 0), record());
    }
    EXPECT_TRUE(replies.empty()); // one in flight, 15 waiting
    session->submit(power(true), record());
    EXPECT_TRUE(replies.empty()); // 16 waiting
    // The seventeenth waiting change would pass the limit, so it is refused as busy with no
    // message.
    session->submit(power(true), record());
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].error, ControlError::busy);
    EXPECT_FALSE(replies[0].message);
}

TEST_F(DeviceSessionTest, LostLinkAnswersInFlightFirstThenQueueInOrder) {
    goLive();
    std::vector<int> order;
    for (int i = 0; i < 3; ++i) {
        session->submit(power(i != 1), [&order, this, i](const ControlReply& reply) {
            order.push_back(i);
            replies.push_back(reply);
        });
    }
    // A failure answers the in-flight change first and then the queued ones in submit order, all
    // with connectionFailed, and the failure text becomes the status.
    link->fail(QStringLiteral("Disconnected from purifier."));
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
    for (const ControlReply& reply : replies) {
        EXPECT_EQ(reply.error, ControlError::connectionFailed);
        EXPECT_FALSE(reply.message);
    }
    EXPECT_EQ(session->snapshot().status, QStringLiteral("Disconnected from purifier."));
}

TEST_F(DeviceSessionTest, SubmitFromInsideAConfirmationIsSentBeforeChangedRuns) {
    goLive();
    int setsSeenByChanged = -1;
    // The reply callback submits a second change and replaces the changed hook.
    session->submit(power(true), [this, &setsSeenByChanged](const ControlReply&) {
        session->submit(power(false), record());
        session->changed = [this, &setsSeenByChanged] {
            setsSeenByChanged = static_cast<int>(calls.sets.size());
        };
    });
    link->deliver(stateReport(QJsonObject{{QStringLiteral("fpwr"), QStringLiteral("ON")}}, "X"));
    EXPECT_EQ(calls.sets.size(), 2);
    // The change submitted from inside the reply is sent before changed runs, so the hook already
    // sees two sets.
    EXPECT_EQ(setsSeenByChanged, 2);
}

TEST_F(DeviceSessionTest, DroppedSessionAnswersItsWaitingChanges) {
    goLive();
    session->submit(power(true), record());
    session->submit(power(false), record());
    // Dropping the last reference answers every waiting change with connectionFailed.
    session.reset();
    ASSERT_EQ(replies.size(), 2u);
    EXPECT_EQ(replies[0].error, ControlError::connectionFailed);
    EXPECT_EQ(replies[1].error, ControlError::connectionFailed);
    // The link is released once the event loop turns, not from under its own callback.
    EXPECT_FALSE(calls.destroyed);
    scheduler.runDue();
    EXPECT_TRUE(calls.destroyed);
}

TEST_F(DeviceSessionTest, OwnerMayDropTheSessionFromInsideACallback) {
    goLive();
    session->submit(power(true), record());
    // The owner drops the session from inside the changed hook.
    session->changed = [this] {
        session.reset();
    };
    // The link reports a failure; the owner drops the session while the link is still inside
    // its own failure step.
    link->fail(QStringLiteral("Disconnected from purifier."));
    EXPECT_FALSE(session);
    ASSERT_EQ(replies.size(), 1u);
    // The waiting change is still answered once, with connectionFailed.
    EXPECT_EQ(replies[0].error, ControlError::connectionFailed);
    EXPECT_FALSE(calls.destroyed);
    link->onStatus(QStringLiteral("late")); // still a live object; the report goes nowhere
    // The transport is destroyed only when the scheduler runs its due tasks.
    scheduler.runDue();
    EXPECT_TRUE(calls.destroyed);
}

} // namespace
} // namespace nimbral
