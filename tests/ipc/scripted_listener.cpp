/*
 * Runs a one-client Unix socket server on its own thread that plays a fixed script. The
 * constructor binds and listens before it starts the thread, so a client may connect as soon as it
 * returns. The mutex guards the flag and the bytes that run writes while the test reads them
 * through accepted and received.
 */
#include "tests/ipc/scripted_listener.h"

#include <chrono>
#include <cstring>
#include <stdexcept>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace nimbral::test {

ScriptedListener::ScriptedListener(const QString& path, Script script) {
    const QByteArray bytes = path.toUtf8();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The test is >= so that the zeroed last byte of sun_path stays as the terminator: where
    // sun_path holds 108 bytes, a path of 108 bytes is refused.
    if (bytes.size() >= static_cast<qsizetype>(sizeof address.sun_path)) {
        throw std::invalid_argument("path too long for a socket");
    }
    std::memcpy(address.sun_path, bytes.constData(), static_cast<size_t>(bytes.size()));
    listenFd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listenFd_ < 0 ||
        ::bind(listenFd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listenFd_, 4) != 0) {
        throw std::runtime_error("cannot listen on the scripted socket");
    }
    thread_ = std::thread([this, script = std::move(script)]() mutable { run(std::move(script)); });
}

ScriptedListener::~ScriptedListener() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        finishing_ = true;
    }
    // finishing_ is set under the lock before the notify, so a held run either sees it when it
    // checks or is woken. Shutting the listening socket down wakes an accept4 that no client
    // answered, so join returns.
    released_.notify_all();
    ::shutdown(listenFd_, SHUT_RDWR);
    thread_.join();
    ::close(listenFd_);
}

bool ScriptedListener::accepted() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return accepted_;
}

QByteArray ScriptedListener::received() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return received_;
}

void ScriptedListener::run(Script script) {
    const int connection = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) {
        return;
    }
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        accepted_ = true;
    }
    if (script.readRequest) {
        char byte = 0;
        // One byte per recv, so reading stops right after the line feed and leaves later bytes
        // unread. Each byte is appended under the lock, so received() can be polled meanwhile.
        while (::recv(connection, &byte, 1, 0) == 1) {
            const std::lock_guard<std::mutex> lock(mutex_);
            received_.append(byte);
            if (byte == '\n') {
                break;
            }
        }
    }
    for (const QByteArray& chunk : script.chunks) {
        qsizetype sent = 0;
        while (sent < chunk.size()) {
            // send may take only part of a chunk, so the loop sends the rest. MSG_NOSIGNAL turns a
            // vanished peer into an error that ends this chunk instead of raising SIGPIPE.
            const ssize_t n = ::send(connection, chunk.constData() + sent,
                                     static_cast<size_t>(chunk.size() - sent), MSG_NOSIGNAL);
            if (n <= 0) {
                break;
            }
            sent += n;
        }
        if (script.chunks.size() > 1) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    if (script.holdOpen) {
        std::unique_lock<std::mutex> lock(mutex_);
        released_.wait(lock, [this] { return finishing_; });
    }
    ::close(connection);
}

} // namespace nimbral::test
