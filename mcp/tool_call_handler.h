#pragma once

#include "core/model/control_reply.h"
#include "core/model/control_request.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <functional>
#include <optional>

namespace nimbral {

// Answers "tools/call": checks the tool name and arguments, turns the call into one
// ControlRequest, sends it to the running app and returns the app's reply as the tool
// result. Every failure, ours or the app's, is a tool result with isError true; nothing
// here raises a protocol error. Holds no mutable state, so calls may run on several
// threads at once.
class ToolCallHandler {
public:
    // Sends one request to the app and blocks until its reply; throws on any failure.
    using BridgeCall = std::function<ControlReply(const ControlRequest&)>;

    // The default sends over the bridge socket of the running app.
    ToolCallHandler();
    explicit ToolCallHandler(BridgeCall bridge);

    // Blocks for the bridge call; run it off the thread that reads the client.
    QJsonObject callToolHandler(const QString& name, const QJsonObject& arguments) const;

    // The checks before anything is sent: the request to send, or the fixed text that
    // ends the call.
    struct Checked {
        std::optional<ControlRequest> request;
        QString failure;
    };
    static Checked check(const QString& name, const QJsonObject& arguments);

    // The reply as compact JSON with ISO 8601 dates; nothing when it cannot be written
    // (a date outside what the ISO 8601 internet form can spell).
    static std::optional<QByteArray> encodeReply(const ControlReply& reply);

    static QJsonObject toolResult(const QString& text, bool isError);
    // The tool error of an app that cannot be reached or does not answer.
    static QJsonObject appUnavailableResult();

private:
    BridgeCall bridge_;
};

} // namespace nimbral
