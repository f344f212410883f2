#pragma once

#include "core/model/control_reply.h"
#include "core/model/control_request.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <thread>

namespace nimbral {

struct BridgeServerState;

// The app's end of the bridge. It holds the bridge's lock file, which also keeps a second
// copy of the app from starting, listens on the bridge socket, admits connections from
// this same user only and at most 16 at a time, reads one ControlRequest per connection,
// hands it to the request handler on the main thread and writes back the handler's
// ControlReply, or a fixed error reply when the request cannot be read
// (invalidInput), the main thread does not take it up within 2 s, or the handler gives no
// reply within 12 s (unconfirmedChange). All blocking happens on background threads; the
// main thread only ever runs the handler.
class LocalBridgeServer final {
public:
    using ReplyCallback = std::function<void(ControlReply)>;
    // Runs on the thread of the Qt application. It may call the reply callback at once or
    // later, from any thread, any number of times: the connection sends the last reply
    // given before it takes one up. It must not throw.
    using Handler = std::function<void(ControlRequest, ReplyCallback)>;

    // Opens nothing. Construct it where the Qt application runs its event loop.
    LocalBridgeServer();
    // Stops the server; requests not yet handed to the main thread then get no handler call
    // and are answered unconfirmedChange at once, as is a request whose handler lets its
    // reply callback go without calling it. Connections still in service belong to the
    // application object: when it goes, they are broken off and their threads joined.
    ~LocalBridgeServer();
    LocalBridgeServer(const LocalBridgeServer&) = delete;
    LocalBridgeServer& operator=(const LocalBridgeServer&) = delete;

    // Returns once the socket listens (with no path at BridgeLocation::socketPath()), the
    // accept loop then running in the background. Throws ControlException: busy when the
    // server is already started or another process holds the lock; appUnavailable when
    // there is no location, the path is too long, something other than this user's socket
    // occupies it (it is left alone), or the socket cannot be set up. Throws
    // std::filesystem::filesystem_error when the socket's folder cannot be created. A
    // failed start leaves the server stopped.
    void start(const std::optional<QString>& socketPath, Handler handler);

    // Stops accepting, removes the socket file and releases the lock (the lock file stays).
    // Connections in service finish normally. May be called any number of times.
    void stop();

private:
    [[noreturn]] void abandonStart(ControlError error);

    int fd_ = -1;
    int lockFD_ = -1;
    std::optional<QString> location_;
    std::shared_ptr<BridgeServerState> shared_;
    std::thread acceptThread_;
};

} // namespace nimbral
