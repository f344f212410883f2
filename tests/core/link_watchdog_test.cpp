#include "core/link/dyson_connection.h"
#include "core/link/link_texts.h"
#include "core/link/mqtt_packets.h"
#include "tests/core/link_test_support.h"
#include "tests/support/fake_clock.h"
#include "tests/support/scripted_broker.h"

#include <gtest/gtest.h>

namespace nimbral {
namespace {

using test::status;
using Access = DysonConnectionTestAccess;

// The watchdog at fake times: each test moves the clock and runs the tick the 10-second
// timer would run, so nothing waits for real seconds.
class LinkWatchdogTest : public ::testing::Test {
protected:
    LinkWatchdogTest() { recorder.attach(link); }

    void connectLink() {
        link.connect(QStringLiteral("127.0.0.1"), QStringLiteral("SERIAL"), QStringLiteral("438"),
                     QStringLiteral("pw"), broker.port());
        ASSERT_TRUE(broker.nextPacket()); // CONNECT
    }

    // A granted session whose two state requests the broker has acknowledged.
    void openSession() {
        connectLink();
        broker.acceptSession();
        ASSERT_TRUE(broker.nextPacket()); // SUBSCRIBE
        acknowledgeNextPublish();
        acknowledgeNextPublish();
        ASSERT_TRUE(QTest::qWaitFor([this] { return Access::awaitingCount(link) == 0; }, 20000));
        recorder.events.clear();
    }

    void acknowledgeNextPublish() {
        const auto publish = broker.nextPacket();
        ASSERT_TRUE(publish);
        ASSERT_EQ(publish->type, 0x32);
        const auto sent = test::readSentPublish(publish->body);
        broker.sendPacket(0x40, QByteArray(1, char(sent.id >> 8)) + char(sent.id & 0xFF));
    }

    // Moves the clock, ticks, and returns what the broker received within a short while:
    // long enough to show that nothing was sent, not to wait for a packet on a busy machine.
    std::optional<MqttPacket> tickAfter(double seconds, int waitMs = 150) {
        fake.clock.advance(seconds);
        Access::watchdogTick(link);
        return broker.nextPacket(waitMs);
    }

    // As tickAfter, for a tick that must send a ping: waits as long as a loaded machine needs.
    std::optional<MqttPacket> pingAfter(double seconds) { return tickAfter(seconds, 20000); }

    const MqttPacket ping{0xC0, {}};
    test::InstalledFakeClock fake;
    test::ScriptedBroker broker;
    DysonConnection link;
    test::LinkRecorder recorder;
};

TEST_F(LinkWatchdogTest, AnAttemptThatNeverSubscribesTimesOutAtTheSecondTick) {
    connectLink();
    EXPECT_TRUE(Access::watchdogRunning(link));
    recorder.events.clear();
    EXPECT_FALSE(tickAfter(10)) << "no ping while connecting";
    EXPECT_FALSE(tickAfter(5)) << "exactly 15 s is not more than 15 s";
    EXPECT_TRUE(recorder.events.isEmpty());
    // A wall-clock step back by an hour neither stretches nor restarts the wait.
    fake.clock.stepWall(-3600);
    tickAfter(5);
    EXPECT_EQ(recorder.events,
              QStringList({QStringLiteral("ready:false"), status(linktext::kConnectionTimedOut)}));
    EXPECT_TRUE(broker.waitForClientGone());
    EXPECT_FALSE(Access::watchdogRunning(link));
}

TEST_F(LinkWatchdogTest, AReadyLinkPingsAtEveryQuietTick) {
    openSession();
    fake.clock.stepWall(+86'400); // a wall-clock jump forward changes nothing either
    for (int tick = 0; tick < 3; ++tick) {
        const auto packet = pingAfter(10);
        ASSERT_TRUE(packet);
        EXPECT_EQ(*packet, ping);
        EXPECT_EQ(encodeMqttFrame(*packet), QByteArray::fromHex("c000"));
        broker.sendPacket(0xD0, {}); // PINGRESP counts as traffic
        ASSERT_TRUE(QTest::qWaitFor(
            [this] { return Access::lastReceived(link) == fake.clock.monotonicNow(); }, 20000));
    }
    EXPECT_TRUE(recorder.events.isEmpty());
}

TEST_F(LinkWatchdogTest, SilenceOfMoreThan45SecondsEndsTheLink) {
    openSession();
    // No PINGRESP ever comes: the last packet is the second PUBACK.
    EXPECT_EQ(pingAfter(45), ping) << "exactly 45 s is not more than 45 s";
    tickAfter(1);
    EXPECT_EQ(recorder.events,
              QStringList({QStringLiteral("ready:false"), status(linktext::kStoppedResponding)}));
}

TEST_F(LinkWatchdogTest, AnUnacknowledgedCommandEndsTheLinkAfter15Seconds) {
    openSession();
    link.set({{QStringLiteral("fpwr"), QStringLiteral("OFF")}});
    fake.clock.advance(14);
    acknowledgeNextPublish(); // late, but in time
    ASSERT_TRUE(QTest::qWaitFor([this] { return Access::awaitingCount(link) == 0; }, 20000));
    EXPECT_EQ(pingAfter(2), ping);

    link.set({{QStringLiteral("fpwr"), QStringLiteral("ON")}});
    ASSERT_TRUE(broker.nextPacket()); // the PUBLISH, never acknowledged
    EXPECT_EQ(pingAfter(15), ping);
    tickAfter(1);
    EXPECT_EQ(recorder.events.mid(2),
              QStringList({QStringLiteral("ready:false"), status(linktext::kAckTimedOut)}));
}

TEST_F(LinkWatchdogTest, AnEarlierConnectionsCommandNeverFailsALaterOne) {
    openSession();
    link.set({{QStringLiteral("fpwr"), QStringLiteral("OFF")}});
    ASSERT_TRUE(broker.nextPacket());
    link.disconnect();
    ASSERT_TRUE(broker.waitForClientGone());
    openSession();
    EXPECT_EQ(pingAfter(16), ping);
    EXPECT_TRUE(recorder.events.isEmpty());
}

} // namespace
} // namespace nimbral
