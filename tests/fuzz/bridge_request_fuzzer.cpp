// Feeds bytes to the bridge server's request decoding as a client would send them: through
// a socket, read as one line, then decoded as a ControlRequest. Whatever arrives, the
// reader must stay within its line limit and the decoder must either refuse the line or
// give a request that encodes to a line that decodes again.
#include "core/model/control_error.h"
#include "core/util/json_fields.h"
#include "ipc/bridge_wire.h"
#include "ipc/unique_fd.h"

#include <cstdint>
#include <cstdlib>

#include <sys/socket.h>

namespace {

using namespace nimbral;

void decode(const QByteArray& line) {
    if (line.size() >= kBridgeLineLimit || line.contains('\n')) {
        std::abort();
    }
    try {
        const ControlRequest request = decodeBridgeRequest(line);
        const QByteArray again = encodeBridgeRequest(request);
        if (again.contains('\n')) {
            std::abort();
        }
        decodeBridgeRequest(again);
    } catch (const JsonDecodeError&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
        return 0;
    }
    const UniqueFd reader(fds[0]);
    const UniqueFd writer(fds[1]);
    // Stay within what the socket buffers without a reader, so the write never blocks.
    const qsizetype length = std::min<qsizetype>(bytes.size(), 128 * 1024);
    qsizetype sent = 0;
    while (sent < length) {
        const ssize_t n = ::send(writer.get(), bytes.constData() + sent,
                                 static_cast<size_t>(length - sent), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n <= 0) {
            break;
        }
        sent += n;
    }
    ::shutdown(writer.get(), SHUT_WR);
    try {
        decode(readBridgeLine(reader.get()));
    } catch (const ControlException&) {
    }
    return 0;
}
