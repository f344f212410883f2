/*
 * Checks how DeviceManager answers control requests. Reads are answered at once with snapshots. A
 * change waits for the purifier's STATE-CHANGE report, or for the session's time-out.
 * handleOutcome reduces a reply to its error and message. The fixture's start, services and link
 * record what reached each purifier, so the tests can also prove that refused requests sent
 * nothing.
 */
#include "tests/app/devices/device_manager_fixture.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace nimbral {
namespace {

using test::DeviceManagerFixture;
using test::purifier;

// Sets only the action and the optional device id; every other field keeps its default, so tests
// set speed or enabled afterwards.
ControlRequest request(const QString& action, std::optional<QString> deviceID = std::nullopt) {
    ControlRequest r;
    r.action = action;
    r.deviceID = std::move(deviceID);
    return r;
}

class DeviceRequestsTest : public DeviceManagerFixture {
protected:
    // Two supported purifiers, listed out of order and with names that sort the other way,
    // one unsupported; "B-2" is live on the local network.
    void SetUp() override {
        // The ids are given as B-2, X-9, A-1 so that the expected listing A-1, B-2 shows both the
        // sorting and that X-9 is left out.
        start({purifier("B-2"), purifier("X-9", false, "520"), purifier("A-1")});
        // The name is the product and serial joined by an underscore, which gives B-2 an address
        // before goLive brings it live.
        services.browser().resolve("438K_B-2", "10.0.0.2");
        services.goLive("B-2");
    }

    // Runs a request and returns the reply, which must come at once and exactly once.
    ControlReply answer(const ControlRequest& r) {
        std::vector<ControlReply> replies;
        // The callback collects replies by reference, so a reply that is deferred or doubled shows
        // up in the size check below.
        manager->handle(r, [&](const ControlReply& reply) { replies.push_back(reply); });
        EXPECT_EQ(replies.size(), 1u) << r.action.toStdString();
        // Returns an empty reply when none came, so the caller's checks still run after the failed
        // expectation.
        return replies.empty() ? ControlReply{} : replies.front();
    }
};

TEST_F(DeviceRequestsTest, AnswersEachActionByTheDecisionOrder) {
    using Error = std::optional<ControlError>;
    const std::optional<QString> noMessage;
    // The text that comes with deviceUnavailable whenever the request names no usable purifier.
    const QString choose = QStringLiteral("Choose a paired purifier from list_devices.");
    // Speeds 0 and 11 are both refused as invalidInput, which bounds the accepted speed from both
    // sides.
    ControlRequest speed0 = request("set_fan_speed", "B-2");
    speed0.speed = 0;
    ControlRequest speed11 = request("set_fan_speed", "B-2");
    speed11.speed = 11;
    // list_devices ignores a device id that matches nothing and a stray enabled value, and still
    // lists every supported purifier.
    ControlRequest listNamed = request("list_devices", "nobody");
    listNamed.enabled = true;

    struct Case {
        const char* name;
        ControlRequest request;
        std::optional<QStringList> ids; // the listed snapshots' ids; nothing: no devices
        Error error;
        std::optional<QString> message;
    };
    // All cases run on one manager. Comparing "unknown action, no device" (deviceUnavailable) with
    // "unknown action" on B-2 (invalidInput) shows that the device is checked before the action.
    // The unsupported X-9 is refused exactly like the unknown Z-0. An offline A-1 read still
    // returns a snapshot.
    const std::vector<Case> cases = {
        {"list", request("list_devices"), QStringList{"A-1", "B-2"}, {}, noMessage},
        {"list naming nobody", listNamed, QStringList{"A-1", "B-2"}, {}, noMessage},
        {"state", request("get_device_state", "B-2"), QStringList{"B-2"}, {}, noMessage},
        {"air quality", request("get_air_quality", "B-2"), QStringList{"B-2"}, {}, noMessage},
        {"state offline", request("get_device_state", "A-1"), QStringList{"A-1"}, {}, noMessage},
        {"no device", request("get_device_state"), {}, ControlError::deviceUnavailable, choose},
        {"unknown device",
         request("set_power", "Z-0"),
         {},
         ControlError::deviceUnavailable,
         choose},
        {"unsupported product",
         request("get_device_state", "X-9"),
         {},
         ControlError::deviceUnavailable,
         choose},
        {"unknown action, no device",
         request("reboot"),
         {},
         ControlError::deviceUnavailable,
         choose},
        {"unknown action", request("reboot", "B-2"), {}, ControlError::invalidInput, noMessage},
        {"power without value",
         request("set_power", "B-2"),
         {},
         ControlError::invalidInput,
         noMessage},
        {"speed 0", speed0, {}, ControlError::invalidInput, noMessage},
        {"speed 11", speed11, {}, ControlError::invalidInput, noMessage},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ControlReply reply = answer(c.request);
        EXPECT_EQ(reply.error, c.error);
        EXPECT_EQ(reply.message, c.message);
        // ASSERT rather than EXPECT, because the loop below dereferences reply.devices.
        ASSERT_EQ(reply.devices.has_value(), c.ids.has_value());
        if (c.ids) {
            QStringList ids;
            for (const DeviceSnapshot& snapshot : *reply.devices) {
                ids.append(snapshot.id);
            }
            EXPECT_EQ(ids, *c.ids);
        }
    }
    // Nothing was sent to a purifier but the refreshes of the live one's reads.
    EXPECT_TRUE(link("B-2").calls.sets.isEmpty());
    // Two refreshes: the "state" and "air quality" reads of B-2; the offline A-1 read below
    // triggers none.
    EXPECT_EQ(link("B-2").calls.refreshes, 2);
    EXPECT_EQ(link("A-1").calls.refreshes, 0);
    // The unsupported purifier never gets a link at all.
    EXPECT_EQ(services.linkCount("X-9"), 0);
}

TEST_F(DeviceRequestsTest, ReadsAnswerTheSameBytesAndAnOfflinePurifierAsStale) {
    // Compact JSON bytes, so the replies are compared exactly as they would be sent.
    const auto bytes = [](const ControlReply& reply) {
        return QJsonDocument(reply.toJson()).toJson(QJsonDocument::Compact);
    };
    // Both read actions serialise identically, so nothing in the reply depends on which read was
    // asked for.
    EXPECT_EQ(bytes(answer(request("get_device_state", "B-2"))),
              bytes(answer(request("get_air_quality", "B-2"))));

    // An offline purifier's read is no error: it returns the last snapshot, marked not connected
    // and stale.
    const ControlReply offline = answer(request("get_air_quality", "A-1"));
    ASSERT_TRUE(offline.devices);
    EXPECT_FALSE(offline.devices->front().connected);
    EXPECT_TRUE(offline.devices->front().stale());
    EXPECT_FALSE(offline.error);

    // No purifier at all: an empty list, present.
    manager->load({});
    const ControlReply empty = answer(request("list_devices"));
    ASSERT_TRUE(empty.devices);
    EXPECT_TRUE(empty.devices->isEmpty());
    // The devices key is written even when the list is empty, while the absent error and message
    // add no keys.
    EXPECT_EQ(bytes(empty), QByteArray(R"({"devices":[]})"));
}

TEST_F(DeviceRequestsTest, AChangeIsAnsweredByThePurifiersReport) {
    ControlRequest on = request("set_power", "B-2");
    on.enabled = true;
    std::vector<ControlReply> replies;
    manager->handle(on, [&](const ControlReply& reply) { replies.push_back(reply); });
    // A change is not answered when it is sent; the reply waits for the purifier.
    ASSERT_TRUE(replies.empty());
    ASSERT_EQ(link("B-2").calls.sets.size(), 1);
    EXPECT_EQ(link("B-2").calls.sets.front().value("fpwr"), QStringLiteral("ON"));

    // The reported fpwr pair ends in ON, and that final value is what the reply's snapshot shows.
    link("B-2").transport->deliver(
        QJsonObject{{"msg", "STATE-CHANGE"},
                    {"product-state", QJsonObject{{"fpwr", QJsonArray{"OFF", "ON"}}}}});
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_FALSE(replies.front().error);
    ASSERT_TRUE(replies.front().devices);
    EXPECT_EQ(replies.front().devices->front().state.value("fpwr"), QStringLiteral("ON"));

    // A stale purifier refuses through its session; the offline one too.
    on.deviceID = QStringLiteral("A-1");
    // The offline A-1 is refused at once, with no reply held back for a report.
    const ControlReply refused = answer(on);
    EXPECT_EQ(refused.error, ControlError::deviceUnavailable);
    EXPECT_EQ(refused.message, QStringLiteral("Purifier is offline or its state is stale."));
}

TEST_F(DeviceRequestsTest, OutcomeVariantCarriesErrorAndMessageOnly) {
    struct Seen {
        std::optional<ControlError> error;
        std::optional<QString> message;
    };
    const auto outcome = [this](const ControlRequest& r) {
        std::vector<Seen> seen;
        // The callback collects each outcome, so the size check proves it is called exactly once.
        manager->handleOutcome(
            r, [&](std::optional<ControlError> error, const std::optional<QString>& message) {
                seen.push_back({error, message});
            });
        EXPECT_EQ(seen.size(), 1u);
        return seen.empty() ? Seen{} : seen.front();
    };
    const Seen listing = outcome(request("list_devices"));
    EXPECT_FALSE(listing.error);
    EXPECT_FALSE(listing.message);
    const Seen unknown = outcome(request("set_power", "Z-0"));
    EXPECT_EQ(unknown.error, ControlError::deviceUnavailable);
    EXPECT_EQ(unknown.message, QStringLiteral("Choose a paired purifier from list_devices."));
    const Seen invalid = outcome(request("set_power", "B-2"));
    EXPECT_EQ(invalid.error, ControlError::invalidInput);
    EXPECT_FALSE(invalid.message);

    // A change whose purifier never confirms: the session's time-out is the outcome (the
    // session says why in its status line, not in the reply).
    ControlRequest on = request("set_power", "B-2");
    on.enabled = true;
    std::vector<Seen> later;
    manager->handleOutcome(
        on, [&](std::optional<ControlError> error, const std::optional<QString>& message) {
            later.push_back({error, message});
        });
    EXPECT_TRUE(later.empty());
    // Only 0.1 s past kSessionTimeout does the pending change finally resolve.
    scheduler.advance(DeviceManager::kSessionTimeout + 0.1);
    ASSERT_EQ(later.size(), 1u);
    EXPECT_EQ(later.front().error, ControlError::unconfirmedChange);
    EXPECT_FALSE(later.front().message);
}

TEST(DeviceManagerSort, OrdersByIdAndKeepsEqualIdsInOrder) {
    // Duplicate ids, a lowercase id and a prefix id test both the ordering and its stability.
    QList<DeviceSnapshot> snapshots = {
        DeviceSnapshot("B", "first B"), DeviceSnapshot("a", "lower a"),
        DeviceSnapshot("A", "z name"),  DeviceSnapshot("B", "second B"),
        DeviceSnapshot("AB", "ab"),
    };
    // Sorts the list in place.
    DeviceManager::sortedSnapshots(snapshots);
    QStringList order;
    for (const DeviceSnapshot& snapshot : snapshots) {
        order.append(snapshot.name);
    }
    // Uppercase comes before lowercase and "A" before "AB"; the two "B"s keep their input order.
    EXPECT_EQ(order, (QStringList{"z name", "ab", "first B", "second B", "lower a"}));
}

} // namespace
} // namespace nimbral
