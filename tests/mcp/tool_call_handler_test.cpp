/*
 * Tests ToolCallHandler end to end: calls go through the real LocalBridgeClient to a FakeApp
 * listening on a per-test socket, and the tests check both the MCP result object and the raw
 * request lines the app received. Faulty calls must be refused with fixed texts before any request
 * is sent. Accepted calls must arrive as one request each, with the action named after the tool
 * and the fields renamed. The app's reply text must come back with ISO 8601 dates. A missing or
 * unusable app, or an unusable reply, must yield one fixed unavailable message.
 */
#include "mcp/tool_call_handler.h"

#include "core/util/dates.h"
#include "core/util/json_fields.h"
#include "ipc/local_bridge_client.h"
#include "tests/mcp/bridge_scratch.h"
#include "tests/support/fake_app/fake_app.h"
#include "tests/support/fake_clock.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

namespace nimbral {
namespace {

using test::BridgeScratch;
using test::FakeApp;

// Expected result texts, compared byte for byte; a change to the handler's wording must be
// mirrored here.
const char* const kUnknown = "Unknown Nimbral tool.";
const char* const kExplicit =
    "Provide only the required fields and an explicit device_id from list_devices.";
const char* const kInvalid =
    "Invalid control value. Check the tool schema: boolean enabled, speed 1–10, angles 5–355 "
    "with equal endpoints or at least 30° sweep, timer 0–540 minutes.";
const char* const kUnavailableMessage =
    "Open Nimbral on this computer and pair a purifier, then try again. The local app "
    "connection is unavailable.";

// Parses a JSON literal into an object; a non-object or malformed literal yields an empty object,
// which the tests use as "{}".
QJsonObject arguments(const char* json) {
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

// Builds a connected device whose state is 5 seconds old and whose sensors are 3 seconds old
// relative to the fake clock's now, so the ISO date checks can recompute the exact expected
// strings from now - 5.
DeviceSnapshot freshSnapshot(double now) {
    DeviceSnapshot snapshot(QStringLiteral("NK6-EU-ABC1234A"), QStringLiteral("Bedroom"));
    snapshot.connected = true;
    snapshot.status = QStringLiteral("Connected locally");
    snapshot.state = {{"fpwr", "ON"}, {"auto", "OFF"}, {"fnsp", "0004"}};
    snapshot.sensors = {{"p25r", "0012"}, {"hact", "0045"}, {"tact", "2950"}};
    snapshot.stateObservedAt = {{"fpwr", now - 5}, {"fnsp", now - 5}};
    snapshot.sensorObservedAt = {{"p25r", now - 3}, {"hact", now - 3}, {"tact", now - 3}};
    snapshot.stateAt = now - 5;
    snapshot.sensorsAt = now - 3;
    return snapshot;
}

// Tool calls through the real bridge client to a fake app on this test's socket.
class ToolCallTest : public ::testing::Test {
protected:
    // Routes through callToolHandler exactly as an MCP client would, with the arguments parsed
    // from a JSON literal.
    QJsonObject call(const char* name, const char* json) {
        return handler.callToolHandler(QString::fromUtf8(name), arguments(json));
    }
    // Extracts the text of the first content item, which is where the handler puts both reply JSON
    // and error sentences.
    static QString text(const QJsonObject& result) {
        return result.value("content").toArray().at(0).toObject().value("text").toString();
    }
    // Whole-object equality, so an extra key, a second content item or a wrong isError flag all
    // fail.
    static void expectResult(const QJsonObject& result, const QString& text, bool isError) {
        const QJsonObject expected{
            {"content", QJsonArray{QJsonObject{{"type", "text"}, {"text", text}}}},
            {"isError", isError},
        };
        EXPECT_EQ(result, expected);
    }

    // Members are initialized in declaration order, so the clock is installed and the scratch
    // socket path exists before the fake app binds it and before the handler captures it.
    test::InstalledFakeClock clock;
    BridgeScratch scratch;
    FakeApp app{scratch.socketPath()};
    // The injected transport sends every ControlRequest over the scratch socket, so all traffic
    // goes to this fixture's FakeApp and nothing reaches a real app.
    ToolCallHandler handler{[path = scratch.socketPath()](const ControlRequest& request) {
        return LocalBridgeClient::call(request, path);
    }};
};

// Each check ends the call with its fixed text before the app hears anything, in the order
// name, extra keys, device id, values.
TEST_F(ToolCallTest, RefusesFaultyCallsWithoutAskingTheApp) {
    const struct {
        const char* name;
        const char* arguments;
        const char* text;
    } cases[] = {
        {"Set_Power", R"({"device_id":"A","enabled":true})", kUnknown},
        {"LIST_DEVICES", "{}", kUnknown},
        {"reboot", R"({"device_id":"A"})", kUnknown},
        {"", "{}", kUnknown},
        {"list_devices", R"({"device_id":"A"})", kExplicit},
        {"get_device_state", "{}", kExplicit},
        {"get_device_state", R"({"device_id":""})", kExplicit},
        {"get_device_state", R"({"device_id":5})", kExplicit},
        {"get_air_quality", R"({"device_id":"A","enabled":true})", kExplicit},
        {"set_power", R"({"device_id":"A","enabled":true,"speed":3})", kExplicit},
        {"set_power", R"({"enabled":true})", kExplicit},
        {"set_fan_speed", R"({"device_id":"A","enabled":true,"speed":3})", kExplicit},
        {"set_sleep_timer", R"({"device_id":null,"minutes":3})", kExplicit},
        // An extra key is reported before a missing device id.
        {"set_power", R"({"enabled":true,"force":true})", kExplicit},
        {"set_power", R"({"device_id":"A"})", kInvalid},
        {"set_power", R"({"device_id":"A","enabled":"true"})", kInvalid},
        {"set_power", R"({"device_id":"A","enabled":1})", kInvalid},
        {"set_night_mode", R"({"device_id":"A","enabled":null})", kInvalid},
        {"set_fan_speed", R"({"device_id":"A","speed":11})", kInvalid},
        {"set_fan_speed", R"({"device_id":"A","speed":0})", kInvalid},
        {"set_fan_speed", R"({"device_id":"A","speed":2.5})", kInvalid},
        {"set_fan_speed", R"({"device_id":"A","speed":"5"})", kInvalid},
        {"set_fan_speed", R"({"device_id":"A","speed":1e30})", kInvalid},
        {"set_fan_speed", R"({"device_id":"A"})", kInvalid},
        {"set_oscillation_angles", R"({"device_id":"A","angle_low":40,"angle_high":60})", kInvalid},
        {"set_oscillation_angles", R"({"device_id":"A","angle_low":300,"angle_high":100})",
         kInvalid},
        {"set_oscillation_angles", R"({"device_id":"A","angle_low":4,"angle_high":40})", kInvalid},
        {"set_oscillation_angles", R"({"device_id":"A","angle_low":90,"angle_high":356})",
         kInvalid},
        {"set_oscillation_angles", R"({"device_id":"A","angle_low":90})", kInvalid},
        {"set_sleep_timer", R"({"device_id":"A","minutes":541})", kInvalid},
        {"set_sleep_timer", R"({"device_id":"A","minutes":-1})", kInvalid},
    };
    // SCOPED_TRACE tags any failure with the tool name and raw arguments so the failing row is
    // identifiable.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.arguments);
        expectResult(call(c.name, c.arguments), QString::fromUtf8(c.text), true);
    }
    // Across every refused case, the app must have received nothing at all.
    EXPECT_TRUE(app.requests().isEmpty());
}

// Each accepted call reaches the app as exactly one request with the tool's name as its
// action and only the fields the tool takes.
TEST_F(ToolCallTest, ForwardsEachToolAsOneRequest) {
    const struct {
        const char* name;
        const char* arguments;
        const char* request;
    } cases[] = {
        {"list_devices", "{}", R"({"action":"list_devices"})"},
        {"get_device_state", R"({"device_id":"A"})",
         R"({"action":"get_device_state","deviceID":"A"})"},
        {"get_air_quality", R"({"device_id":"A"})",
         R"({"action":"get_air_quality","deviceID":"A"})"},
        {"set_power", R"({"device_id":"A","enabled":true})",
         R"({"action":"set_power","deviceID":"A","enabled":true})"},
        {"set_auto_mode", R"({"device_id":"A","enabled":false})",
         R"({"action":"set_auto_mode","deviceID":"A","enabled":false})"},
        {"set_fan_speed", R"({"device_id":"A","speed":10})",
         R"({"action":"set_fan_speed","deviceID":"A","speed":10})"},
        {"set_fan_speed", R"({"device_id":"A","speed":3.0})",
         R"({"action":"set_fan_speed","deviceID":"A","speed":3})"},
        {"set_night_mode", R"({"device_id":"A","enabled":true})",
         R"({"action":"set_night_mode","deviceID":"A","enabled":true})"},
        {"set_front_airflow", R"({"device_id":"A","enabled":false})",
         R"({"action":"set_front_airflow","deviceID":"A","enabled":false})"},
        {"set_continuous_monitoring", R"({"device_id":"A","enabled":true})",
         R"({"action":"set_continuous_monitoring","deviceID":"A","enabled":true})"},
        {"set_oscillation", R"({"device_id":"A","enabled":true})",
         R"({"action":"set_oscillation","deviceID":"A","enabled":true})"},
        {"set_oscillation_angles", R"({"device_id":"A","angle_low":90,"angle_high":90})",
         R"({"action":"set_oscillation_angles","deviceID":"A","angleLow":90,"angleHigh":90})"},
        {"set_oscillation_angles", R"({"device_id":"A","angle_low":5,"angle_high":355})",
         R"({"action":"set_oscillation_angles","deviceID":"A","angleLow":5,"angleHigh":355})"},
        {"set_oscillation_angles", R"({"device_id":"A","angle_low":45,"angle_high":75})",
         R"({"action":"set_oscillation_angles","deviceID":"A","angleLow":45,"angleHigh":75})"},
        {"set_sleep_timer", R"({"device_id":"A","minutes":0})",
         R"({"action":"set_sleep_timer","deviceID":"A","minutes":0})"},
        {"set_sleep_timer", R"({"device_id":"A","minutes":540})",
         R"({"action":"set_sleep_timer","deviceID":"A","minutes":540})"},
    };
    // Every request gets an empty ControlReply, so each accepted call's result text is expected to
    // be exactly "{}" and only the recorded requests distinguish the cases.
    app.setResponder([](const QByteArray&) { return FakeApp::replyLine(ControlReply{}); });
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.arguments);
        expectResult(call(c.name, c.arguments), QStringLiteral("{}"), false);
    }
    // "list_devices" with no arguments object at all is the same call.
    expectResult(handler.callToolHandler("list_devices", QJsonObject()), "{}", false);

    const QList<QByteArray> received = app.requests();
    // One more than the table because of the list_devices call with an empty QJsonObject.
    ASSERT_EQ(received.size(), std::size(cases) + 1);
    for (size_t i = 0; i < std::size(cases); ++i) {
        // Both sides are parsed into ControlRequest before comparison, so spacing and key order in
        // the raw line don't matter; speed 3.0 must still arrive as the same request as speed 3.
        EXPECT_EQ(ControlRequest::fromJson(json::parseObject(received[i])),
                  ControlRequest::fromJson(json::parseObject(cases[i].request)))
            << received[i].constData();
    }
}

// The app's reply comes back whole as the result text, with ISO 8601 dates in place of the
// bridge's numbers; an error in it marks the result as an error, unchanged.
TEST_F(ToolCallTest, ReturnsTheAppReplyWithIsoDates) {
    // The fake clock's wall time anchors the snapshot, so the expected ISO strings are derived
    // from the same value the reply carries.
    const double now = clock.clock.wallNow();
    const ControlReply confirmed{QList<DeviceSnapshot>{freshSnapshot(now)}, std::nullopt,
                                 std::nullopt};
    // The app answers the next request with this reply, whatever the request contains.
    app.scriptReply(confirmed);
    const QJsonObject result =
        call("set_fan_speed", R"({"device_id":"NK6-EU-ABC1234A","speed":4})");
    EXPECT_FALSE(result.value("isError").toBool(true));
    const QJsonObject reply = json::parseObject(text(result).toUtf8());
    // The whole reply must equal the scripted one re-encoded with ISO dates, so no field is
    // dropped or added on the way back.
    EXPECT_EQ(reply, confirmed.toJson(DateCoding::Iso8601));
    const QJsonObject device = reply.value("devices").toArray().at(0).toObject();
    EXPECT_EQ(device.value("stateAt").toString(), formatIso8601(now - 5));
    EXPECT_EQ(device.value("stateObservedAt").toObject().value("fpwr").toString(),
              formatIso8601(now - 5));
    // toBool(true) makes an absent stateStale key fail the check instead of passing as false.
    EXPECT_FALSE(device.value("stateStale").toBool(true));

    // A failure reply is passed through as its error name and message, and the result is flagged
    // as an error.
    const ControlReply unconfirmed =
        ControlReply::failure(ControlError::unconfirmedChange,
                              QStringLiteral("Change was not confirmed. Refresh before retrying."));
    app.scriptReply(unconfirmed);
    expectResult(
        call("set_power", R"({"device_id":"NK6-EU-ABC1234A","enabled":false})"),
        R"({"error":"unconfirmedChange","message":"Change was not confirmed. Refresh before retrying."})",
        true);
}

// Whatever goes wrong on the way to the app, the client gets the one fixed sentence.
TEST_F(ToolCallTest, ReportsAnUnusableReplyAsTheAppBeingUnavailable) {
    // Starts from a valid snapshot so that the date is the only thing that makes the reply
    // unusable.
    DeviceSnapshot farFuture = freshSnapshot(clock.clock.wallNow());
    farFuture.stateAt = 1e15; // no four-digit year can spell it
    // Each answer fails differently: unparseable text, an error name the client doesn't know, a
    // device missing required fields, an empty close, and a date that can't be written as ISO
    // 8601.
    const QByteArray answers[] = {
        "this is not JSON\n",
        R"({"error":"exploded"})"
        "\n",
        R"({"devices":[{"id":"A"}]})"
        "\n",
        "", // the app closes without answering
        FakeApp::replyLine(ControlReply{QList<DeviceSnapshot>{farFuture}, {}, {}}),
    };
    for (const QByteArray& answer : answers) {
        SCOPED_TRACE(answer.constData());
        app.script(answer);
        expectResult(call("get_device_state", R"({"device_id":"A"})"), kUnavailableMessage, true);
    }
    // Every answer still drew exactly one request, so these failures arise after sending, not in
    // validation.
    EXPECT_EQ(app.requests().size(), std::size(answers));
}

// No fixture and no fake app: the default-constructed handler is expected to reach no listener.
TEST(ToolCallAbsentAppTest, EveryToolReportsTheAppUnavailable) {
    BridgeScratch scratch;         // an empty container: nothing listens
    const ToolCallHandler handler; // the default: the bridge socket of this runtime folder
    const struct {
        const char* name;
        const char* arguments;
    } calls[] = {
        {"list_devices", "{}"},
        {"get_device_state", R"({"device_id":"A"})"},
        {"get_air_quality", R"({"device_id":"A"})"},
        {"set_power", R"({"device_id":"A","enabled":true})"},
        {"set_auto_mode", R"({"device_id":"A","enabled":true})"},
        {"set_fan_speed", R"({"device_id":"A","speed":2})"},
        {"set_night_mode", R"({"device_id":"A","enabled":true})"},
        {"set_front_airflow", R"({"device_id":"A","enabled":true})"},
        {"set_continuous_monitoring", R"({"device_id":"A","enabled":true})"},
        {"set_oscillation", R"({"device_id":"A","enabled":true})"},
        {"set_oscillation_angles", R"({"device_id":"A","angle_low":45,"angle_high":75})"},
        {"set_sleep_timer", R"({"device_id":"A","minutes":30})"},
    };
    for (const auto& c : calls) {
        SCOPED_TRACE(c.name);
        const QJsonObject result = handler.callToolHandler(c.name, arguments(c.arguments));
        // toBool() defaults to false, so a result missing isError fails here.
        EXPECT_TRUE(result.value("isError").toBool());
        EXPECT_EQ(result.value("content").toArray().at(0).toObject().value("text").toString(),
                  QString::fromUtf8(kUnavailableMessage));
    }
}

} // namespace
} // namespace nimbral
