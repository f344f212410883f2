#include "ipc/local_bridge_client.h"

#include "core/model/control_error.h"
#include "ipc/bridge_location.h"
#include "ipc/bridge_wire.h"
#include "ipc/unique_fd.h"

#include <thread>

#include <sys/socket.h>

namespace nimbral {

ControlReply LocalBridgeClient::call(const ControlRequest& request,
                                     const std::optional<QString>& socketPath) {
    const QString path = socketPath ? *socketPath : BridgeLocation::socketPath();

    const UniqueFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!socket.valid()) {
        throw ControlException(ControlError::appUnavailable);
    }
    setBridgeSocketTimeouts(socket.get());

    const sockaddr_un address = makeUnixAddress(path);
    if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        throw ControlException(ControlError::appUnavailable);
    }
    // Only an app of this same user may see the request.
    if (!peerIsSameUser(socket.get())) {
        throw ControlException(ControlError::appUnavailable);
    }

    writeBridgeLine(socket.get(), encodeBridgeRequest(request));
    return decodeBridgeReply(readBridgeLine(socket.get()));
}

void LocalBridgeClient::callAsync(
    const ControlRequest& request,
    std::function<void(std::optional<ControlReply>, std::exception_ptr)> done) {
    std::thread([request, done = std::move(done)] {
        std::optional<ControlReply> reply;
        std::exception_ptr error;
        try {
            reply = call(request);
        } catch (...) {
            error = std::current_exception();
        }
        done(std::move(reply), error);
    }).detach();
}

} // namespace nimbral
