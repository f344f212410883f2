#pragma once

#include "core/model/control_error.h"
#include "core/model/control_reply.h"
#include "core/model/control_request.h"

#include <QString>

#include <chrono>
#include <future>
#include <optional>
#include <ostream>
#include <variant>

namespace nimbral {

// Readable failure messages for the records the bridge tests compare.
void PrintTo(const ControlReply& reply, std::ostream* os);
void PrintTo(ControlError error, std::ostream* os);

namespace test {

// The three ways a bridge call can end.
struct DecodeFailed {
    friend bool operator==(DecodeFailed, DecodeFailed) { return true; }
};
using CallOutcome = std::variant<ControlReply, ControlError, DecodeFailed>;

// LocalBridgeClient::call with its exceptions turned into values.
CallOutcome callOutcome(const ControlRequest& request, const std::optional<QString>& path);

// The same call on a thread of its own, for tests whose main thread must run the handler.
std::future<CallOutcome> callInBackground(const ControlRequest& request,
                                          const std::optional<QString>& path);

// Runs the Qt event loop of this thread until the future is ready or the time is up.
bool runEventsUntilReady(std::future<CallOutcome>& future,
                         std::chrono::milliseconds limit = std::chrono::seconds(20));
// Runs the event loop until the condition holds or the time is up.
bool runEventsUntil(const std::function<bool()>& condition,
                    std::chrono::milliseconds limit = std::chrono::seconds(20));

ControlRequest powerRequest(const QString& deviceID = QStringLiteral("NK6-EU-MHA0000A"));
ControlReply messageReply(const QString& text);

} // namespace test
} // namespace nimbral
