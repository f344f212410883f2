/*
 * Turns an MCP tool call into a bridge request, and the app's reply into an MCP tool result.
 * callToolHandler first runs check, which refuses an unknown tool, any argument key the tool does
 * not take, a missing or empty device_id, and a set tool whose values make no change. It then
 * sends the request through the bridge call and encodes the reply with ISO 8601 dates. Every
 * refusal becomes an error result with a fixed text; a bridge call that throws, or a reply holding
 * a date outside four-digit years, is reported as an unavailable app.
 */
#include "mcp/tool_call_handler.h"

#include "core/util/json_fields.h"
#include "ipc/local_bridge_client.h"
#include "mcp/tool_catalog.h"
#include "mcp/tool_texts.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <cmath>
#include <utility>

namespace nimbral {
namespace {

// The ISO 8601 internet form has four-digit years: 0001-01-01T00:00:00Z to
// 9999-12-31T23:59:59Z, in seconds since 1970.
constexpr double kEarliestWritableDate = -62135596800.0;
constexpr double kLatestWritableDate = 253402300799.0;

// A date is writable only if it is finite and its ISO text would have a four-digit year.
bool writable(double date) {
    return std::isfinite(date) && date >= kEarliestWritableDate && date <= kLatestWritableDate;
}

// An absent date has nothing to write, so it passes.
bool writable(const std::optional<double>& date) {
    return !date || writable(*date);
}

// Every value must pass; an empty map passes.
bool writable(const QMap<QString, double>& dates) {
    for (const double date : dates) {
        if (!writable(date)) {
            return false;
        }
    }
    return true;
}

// The three named set tools come before the "set_" prefix test; otherwise they would take
// "enabled" instead of their own value. list_devices takes no keys, so any argument at all refuses
// it.
QStringList allowedKeys(const QString& name) {
    if (name == QLatin1String("list_devices")) {
        return {};
    }
    if (name == QLatin1String("set_fan_speed")) {
        return {QStringLiteral("device_id"), QStringLiteral("speed")};
    }
    if (name == QLatin1String("set_oscillation_angles")) {
        return {QStringLiteral("device_id"), QStringLiteral("angle_low"),
                QStringLiteral("angle_high")};
    }
    if (name == QLatin1String("set_sleep_timer")) {
        return {QStringLiteral("device_id"), QStringLiteral("minutes")};
    }
    if (name.startsWith(QLatin1String("set_"))) {
        return {QStringLiteral("device_id"), QStringLiteral("enabled")};
    }
    return {QStringLiteral("device_id")};
}

// A JSON number without a fractional part within the 64-bit range; anything else,
// including a string that spells a number, counts as absent.
std::optional<std::int64_t> integerArgument(const QJsonObject& arguments, const char* key) {
    const QJsonValue value = arguments.value(QLatin1String(key));
    if (!value.isDouble()) {
        return std::nullopt;
    }
    // A decode error makes the value absent instead of failing the call, so a set tool that needs
    // it is refused by the change check in check.
    try {
        return json::toInt64(value, QString::fromLatin1(key));
    } catch (const JsonDecodeError&) {
        return std::nullopt;
    }
}

// A value that is not a JSON boolean, such as 1 or "true", counts as absent.
std::optional<bool> booleanArgument(const QJsonObject& arguments, const char* key) {
    const QJsonValue value = arguments.value(QLatin1String(key));
    if (!value.isBool()) {
        return std::nullopt;
    }
    return value.toBool();
}

// A refusal carries no request, only the text shown to the client.
ToolCallHandler::Checked refuse(const char* text) {
    return {std::nullopt, QString::fromUtf8(text)};
}

} // namespace

// By default each checked request goes to the running app through LocalBridgeClient::call.
ToolCallHandler::ToolCallHandler()
    : ToolCallHandler(
          [](const ControlRequest& request) { return LocalBridgeClient::call(request); }) {}

ToolCallHandler::ToolCallHandler(BridgeCall bridge) : bridge_(std::move(bridge)) {}

ToolCallHandler::Checked ToolCallHandler::check(const QString& name, const QJsonObject& arguments) {
    if (!ToolCatalog::isTool(name)) {
        return refuse(mcp_texts::kUnknownTool);
    }
    const QJsonValue idValue = arguments.value(QLatin1String("device_id"));
    // A device_id that is not a string counts as absent, so it is refused the same way as a
    // missing one.
    const std::optional<QString> deviceID =
        idValue.isString() ? std::optional<QString>(idValue.toString()) : std::nullopt;

    // Extra keys fail; missing ones are left to the value check below.
    const QStringList allowed = allowedKeys(name);
    for (auto it = arguments.begin(); it != arguments.end(); ++it) {
        if (!allowed.contains(it.key())) {
            // An extra key is refused with the device-id text, not a separate one.
            return refuse(mcp_texts::kExplicitDeviceId);
        }
    }
    const bool listing = name == QLatin1String("list_devices");
    if (!listing && (!deviceID || deviceID->isEmpty())) {
        return refuse(mcp_texts::kExplicitDeviceId);
    }

    ControlRequest request;
    request.action = name;
    request.deviceID = listing ? std::nullopt : deviceID;
    // Every value is read whatever the tool; keys outside the tool's list were refused above, so
    // only the tool's own values can be set here.
    request.enabled = booleanArgument(arguments, "enabled");
    request.speed = integerArgument(arguments, "speed");
    request.angleLow = integerArgument(arguments, "angle_low");
    request.angleHigh = integerArgument(arguments, "angle_high");
    request.minutes = integerArgument(arguments, "minutes");

    // A set tool with a missing or out-of-range value never reaches the app.
    if (name.startsWith(QLatin1String("set_")) && !request.changes()) {
        return refuse(mcp_texts::kInvalidControlValue);
    }
    return {std::move(request), QString()};
}

// One unwritable date refuses the whole reply, and the caller reports it as an unavailable app
// instead of sending part of it.
std::optional<QByteArray> ToolCallHandler::encodeReply(const ControlReply& reply) {
    if (reply.devices) {
        for (const DeviceSnapshot& snapshot : *reply.devices) {
            if (!writable(snapshot.stateAt) || !writable(snapshot.sensorsAt) ||
                !writable(snapshot.timerAt) || !writable(snapshot.stateObservedAt) ||
                !writable(snapshot.sensorObservedAt)) {
                return std::nullopt;
            }
        }
    }
    return QJsonDocument(reply.toJson(DateCoding::Iso8601)).toJson(QJsonDocument::Compact);
}

// One text item plus the isError flag.
QJsonObject ToolCallHandler::toolResult(const QString& text, bool isError) {
    return QJsonObject{
        {QStringLiteral("content"),
         QJsonArray{QJsonObject{{QStringLiteral("type"), QStringLiteral("text")},
                                {QStringLiteral("text"), text}}}},
        {QStringLiteral("isError"), isError},
    };
}

// McpServer also uses this for calls it answers without sending them to the app.
QJsonObject ToolCallHandler::appUnavailableResult() {
    return toolResult(QString::fromUtf8(mcp_texts::kAppUnavailable), true);
}

QJsonObject ToolCallHandler::callToolHandler(const QString& name,
                                             const QJsonObject& arguments) const {
    const Checked checked = check(name, arguments);
    if (!checked.request) {
        return toolResult(checked.failure, true);
    }
    std::optional<ControlReply> reply;
    try {
        reply = bridge_(*checked.request);
    } catch (...) {
        // Whatever went wrong on the way to the app, the client learns only that the app
        // could not be reached; the cause stays here.
        return appUnavailableResult();
    }
    const std::optional<QByteArray> text = encodeReply(*reply);
    if (!text) {
        return appUnavailableResult();
    }
    // isError follows the reply's own error, so a change the app refuses still reaches the client
    // as a tool error, with the reply's JSON as its text.
    return toolResult(QString::fromUtf8(*text), reply->error.has_value());
}

} // namespace nimbral
