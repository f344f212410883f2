/*
 * Listens on a Unix stream socket. An accept thread starts one thread per connection. Each
 * connection thread reads one request line and records it under the mutex. It then takes the front
 * of the script queue, or else calls the responder outside the lock, sends the answer and closes
 * the socket. The condition variable is notified after each accept and each recorded request, so
 * the waitFor methods can wake. The destructor signals an eventfd to end the accept loop and joins
 * every thread before closing the descriptors.
 */
#include "tests/support/fake_app/fake_app.h"

#include "ipc/bridge_wire.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace nimbral::test {

FakeApp::FakeApp(const QString& socketPath) : path_(socketPath) {
    const sockaddr_un address = makeUnixAddress(socketPath);
    listenFd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ::unlink(address.sun_path);
    if (listenFd_ < 0 ||
        ::bind(listenFd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listenFd_, 16) != 0) {
        throw std::runtime_error(std::string("fake app: cannot listen: ") + std::strerror(errno));
    }
    // Serves only to wake acceptLoop's poll when the object is destroyed.
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC);
    acceptThread_ = std::thread([this] { acceptLoop(); });
}

FakeApp::~FakeApp() {
    const std::uint64_t one = 1;
    // Any nonzero count makes the eventfd readable, which ends acceptLoop.
    [[maybe_unused]] const ssize_t ignored = ::write(wakeFd_, &one, sizeof one);
    acceptThread_.join();
    // Once the accept thread has joined, connections_ no longer grows, so iterating it here does
    // not race. Each connection thread ends after it answers or its socket time-out fires.
    for (std::thread& connection : connections_) {
        connection.join();
    }
    ::close(listenFd_);
    ::close(wakeFd_);
    ::unlink(path_.toLocal8Bit().constData());
}

void FakeApp::script(const QByteArray& bytes) {
    const std::lock_guard lock(mutex_);
    script_.push_back(bytes);
}

void FakeApp::scriptReply(const ControlReply& reply) {
    script(replyLine(reply));
}

void FakeApp::setResponder(Responder responder) {
    const std::lock_guard lock(mutex_);
    responder_ = std::move(responder);
}

QList<QByteArray> FakeApp::requests() const {
    const std::lock_guard lock(mutex_);
    return requests_;
}

bool FakeApp::waitForRequests(qsizetype count, int timeoutMs) const {
    std::unique_lock lock(mutex_);
    // With a predicate, wait_for returns false only if the count is still short when the time-out
    // ends.
    return arrived_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                             [&] { return requests_.size() >= count; });
}

bool FakeApp::waitForConnections(std::size_t count, int timeoutMs) const {
    std::unique_lock lock(mutex_);
    return arrived_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                             [&] { return accepted_ >= count; });
}

QByteArray FakeApp::replyLine(const ControlReply& reply) {
    return encodeBridgeReply(reply) + '\n';
}

void FakeApp::acceptLoop() {
    for (;;) {
        pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
        // Waits with no time-out; only a new connection or the wake signal returns.
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        // The wake is checked before accepting, so shutdown wins even while connections are
        // pending.
        if (fds[1].revents != 0) {
            return;
        }
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        // A failed accept is skipped and the loop polls again.
        if (fd >= 0) {
            // Only this thread touches the list until the destructor joins it.
            connections_.emplace_back([this, fd] { serve(fd); });
            {
                const std::lock_guard lock(mutex_);
                ++accepted_;
            }
            arrived_.notify_all();
        }
    }
}

void FakeApp::serve(int fd) {
    // A client that never finishes its line must not keep the fake app from stopping.
    setBridgeSocketTimeouts(fd);
    QByteArray request;
    try {
        request = readBridgeLine(fd);
    } catch (const ControlException&) {
        ::close(fd);
        return;
    }
    std::optional<QByteArray> answer;
    Responder responder;
    {
        const std::lock_guard lock(mutex_);
        requests_.append(request);
        // A scripted answer comes before the responder. The responder is copied so it runs outside
        // the lock and is not affected by a concurrent setResponder.
        if (!script_.empty()) {
            answer = script_.front();
            script_.pop_front();
        } else {
            responder = responder_;
        }
    }
    arrived_.notify_all();
    // A responder that returns nullopt leaves the connection to be closed without an answer.
    if (!answer && responder) {
        answer = responder(request);
    }
    if (answer) {
        const char* data = answer->constData();
        qsizetype left = answer->size();
        // send can write only part of the bytes, so the loop moves on by what was written.
        // MSG_NOSIGNAL turns a peer that has closed into an error instead of SIGPIPE, and any
        // error stops the send.
        while (left > 0) {
            const ssize_t written = ::send(fd, data, static_cast<size_t>(left), MSG_NOSIGNAL);
            if (written <= 0) {
                break;
            }
            data += written;
            left -= written;
        }
    }
    ::close(fd);
}

} // namespace nimbral::test
