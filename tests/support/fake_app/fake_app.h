#pragma once

#include "core/model/control_reply.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace nimbral::test {

// A stand-in for the running app on the bridge socket: it listens on a Unix socket at a
// given path, reads one request line per connection, records it, and answers with the
// next scripted bytes (or what the responder returns), then closes the connection. Each
// connection is served on its own thread, so a held answer does not hold up the others.
class FakeApp {
public:
    // Given the request line (without its line feed), the bytes to send back; nothing
    // closes the connection without an answer. Runs on the connection's thread.
    using Responder = std::function<std::optional<QByteArray>(const QByteArray& request)>;

    explicit FakeApp(const QString& socketPath);
    ~FakeApp();
    FakeApp(const FakeApp&) = delete;
    FakeApp& operator=(const FakeApp&) = delete;

    // Queues the answer of the next connection not yet answered: raw bytes, or one
    // reply line.
    void script(const QByteArray& bytes);
    void scriptReply(const ControlReply& reply);

    // Answers the connections for which nothing is scripted.
    void setResponder(Responder responder);

    // The request lines received so far, in arrival order.
    QList<QByteArray> requests() const;
    // Waits until at least `count` requests have arrived.
    bool waitForRequests(qsizetype count, int timeoutMs) const;
    // Waits until at least `count` connections have been accepted, whether or not their
    // request line has arrived.
    bool waitForConnections(std::size_t count, int timeoutMs) const;

    static QByteArray replyLine(const ControlReply& reply);

private:
    void acceptLoop();
    void serve(int fd);

    QString path_;
    int listenFd_ = -1;
    int wakeFd_ = -1;
    mutable std::mutex mutex_;
    mutable std::condition_variable arrived_;
    std::deque<QByteArray> script_;
    Responder responder_;
    QList<QByteArray> requests_;
    std::size_t accepted_ = 0;
    std::vector<std::thread> connections_;
    std::thread acceptThread_;
};

} // namespace nimbral::test
