#pragma once

#include "core/model/control_reply.h"
#include "core/model/control_request.h"

#include <QString>

#include <exception>
#include <functional>
#include <optional>

namespace nimbral {

// The companions' end of the bridge: sends one ControlRequest to the running app and
// returns its ControlReply. Stateless; every call opens its own connection and closes it
// before returning, so any number of calls may run at once on different threads.
class LocalBridgeClient {
public:
    // Blocks the calling thread for the whole exchange. A reply that carries an error is
    // returned, not thrown. Throws ControlException: appUnavailable when the app cannot be
    // reached (no location, path too long, nobody listening, a peer of another user),
    // connectionFailed when the exchange breaks off or times out, invalidInput for an
    // over-long reply line; throws JsonDecodeError when the reply does not decode. With no
    // path it uses BridgeLocation::socketPath().
    static ControlReply call(const ControlRequest& request,
                             const std::optional<QString>& socketPath = std::nullopt);

    // Runs call() with the default location on a thread of its own and hands the outcome to
    // `done` on that thread: the reply, or exactly the exception call() threw. `done` must
    // not throw. Throws std::system_error only when no thread can be started. The thread
    // belongs to the Qt application object (to the process when there is none): when that
    // goes, a call still in progress is broken off, its `done` gets the error, and the
    // thread is joined, waiting at most 2 s for a `done` still running.
    static void
    callAsync(const ControlRequest& request,
              std::function<void(std::optional<ControlReply>, std::exception_ptr)> done);
};

} // namespace nimbral
