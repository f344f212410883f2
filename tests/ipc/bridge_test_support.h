#pragma once

#include "core/model/control_error.h"
#include "core/model/control_reply.h"
#include "core/model/control_request.h"
#include "ipc/bridge_timings.h"

#include <QFile>
#include <QString>

#include <chrono>
#include <future>
#include <optional>
#include <ostream>
#include <variant>

#include <sys/stat.h>

namespace nimbral {

// Readable failure messages for the records the bridge tests compare.
void PrintTo(const ControlReply& reply, std::ostream* os);
void PrintTo(ControlError error, std::ostream* os);

namespace test {

// Bridge timings that a loaded machine keeps (a sanitizer build on two busy cores): in force
// for every test of this program that installs none of its own, and given to the harness
// processes. A test whose subject is one of the deadlines shortens that one only, and then
// waits on something it can see rather than on the machine being quick.
inline constexpr BridgeTimings kPatientTimings{
    .io = 30.0, .startDeadline = 30.0, .replyWait = 30.0};

// The patient timings with one deadline set to `seconds`, for a test whose subject it is.
BridgeTimings patientTimingsWith(double BridgeTimings::*deadline, double seconds);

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

// A path as the system calls take it.
inline QByteArray encoded(const QString& path) {
    return QFile::encodeName(path);
}

// Whether something (a socket, a file, a dangling link) is at path.
inline bool existsAt(const QString& path) {
    struct stat info {};
    return ::lstat(encoded(path).constData(), &info) == 0;
}

} // namespace test
} // namespace nimbral
