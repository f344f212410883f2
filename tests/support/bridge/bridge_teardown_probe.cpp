// Test harness: a bridge call still in progress when the application object goes. At the
// bridge's default location (XDG_RUNTIME_DIR) a socket listens but never accepts, so the
// call waits for its reply for the bridge's socket time-out, an hour here, unless its owner
// breaks it off. Prints one line per event.
#include "ipc/bridge_location.h"
#include "ipc/bridge_timings.h"
#include "ipc/bridge_wire.h"
#include "ipc/local_bridge_client.h"
#include "ipc/unique_fd.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>

using namespace nimbral;

namespace {

void say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

// The call has connected once the listener has a connection waiting in its queue.
bool hasPendingConnection(int fd) {
    pollfd entry{fd, POLLIN, 0};
    return ::poll(&entry, 1, 0) == 1;
}

} // namespace

int main(int argc, char** argv) {
    const ScopedBridgeTimings anHour({.io = 3600.0});
    const QString path = BridgeLocation::socketPath();
    ::mkdir(QFile::encodeName(QFileInfo(path).path()).constData(), 0700);
    const UniqueFd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const sockaddr_un address = makeUnixAddress(path);
    if (::bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener.get(), 4) != 0) {
        say("cannot listen");
        return 1;
    }
    {
        QCoreApplication app(argc, argv);
        ControlRequest request;
        request.action = QStringLiteral("list_devices");
        LocalBridgeClient::callAsync(
            request, [](std::optional<ControlReply> reply, std::exception_ptr) {
                say(std::string("call ended ") +
                    (QCoreApplication::instance() != nullptr ? "with application" : "after it") +
                    (reply ? ", answered" : ", broken off"));
            });
        while (!hasPendingConnection(listener.get())) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        say("call waits for its reply");
        say("application going");
    }
    say("application gone");
    return 0;
}
