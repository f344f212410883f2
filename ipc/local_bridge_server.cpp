#include "ipc/local_bridge_server.h"

#include "core/model/control_error.h"
#include "ipc/bridge_location.h"
#include "ipc/bridge_log.h"
#include "ipc/bridge_timings.h"
#include "ipc/bridge_wire.h"
#include "ipc/bridge_worker_pool.h"
#include "ipc/unique_fd.h"

#include <QCoreApplication>
#include <QFile>
#include <QObject>

#include <cerrno>
#include <cstring>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <vector>
#include <mutex>
#include <system_error>

#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace nimbral {
namespace {

constexpr int kConnectionsInService = 16;
constexpr int kListenBacklog = 16;
// How long the accept loop pauses after a failure that retrying at once cannot cure,
// such as running out of descriptors; the pending connections wait in the backlog.
constexpr std::chrono::milliseconds kAcceptBackOff{50};
// How long a new connection may wait for a place when all are taken. A connection's place
// is given back only after its reply went out and it was closed, so a client that sends
// its next request as soon as it has the reply can be a moment ahead of that; without this
// grace such a client would be turned away although it is one of only 16.
constexpr std::chrono::milliseconds kPermitGrace{100};

// One request's meeting point between its connection thread, the main thread and the
// handler's reply callback.
class Exchange {
public:
    void deliver(ControlReply reply) {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            reply_ = std::move(reply);
        }
        signal_.notify_all();
    }

    // Nothing can answer any more: the waiting connection stops waiting.
    void abandon() {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            abandoned_ = true;
        }
        signal_.notify_all();
    }

    // The last reply delivered, or nothing when none came within the time or the exchange
    // was abandoned first.
    std::optional<ControlReply> await(double seconds) {
        std::unique_lock<std::mutex> lock(mutex_);
        signal_.wait_for(lock, std::chrono::duration<double>(seconds),
                         [this] { return reply_.has_value() || abandoned_; });
        return reply_;
    }

private:
    std::mutex mutex_;
    std::condition_variable signal_;
    std::optional<ControlReply> reply_;
    bool abandoned_ = false;
};

// Shared by the queued call and every copy of the reply callback: when the last of them
// goes without a reply (the queued call discarded with its server, or a handler that let
// its callback go), nothing can answer the exchange any more, and its connection answers
// at once instead of waiting out the reply time.
class AbandonWhenUnanswerable {
public:
    explicit AbandonWhenUnanswerable(std::shared_ptr<Exchange> exchange)
        : exchange_(std::move(exchange)) {}
    ~AbandonWhenUnanswerable() { exchange_->abandon(); }
    AbandonWhenUnanswerable(const AbandonWhenUnanswerable&) = delete;
    AbandonWhenUnanswerable& operator=(const AbandonWhenUnanswerable&) = delete;

private:
    std::shared_ptr<Exchange> exchange_;
};

// Places for connections in service. A mutex and a condition variable rather than
// std::counting_semaphore: libstdc++'s semaphore can lose a wake-up under contention (GCC
// bug 98033), which here would leave a waiting connection turned away for nothing.
class Permits {
public:
    explicit Permits(int count) : available_(count) {}

    bool tryAcquireFor(std::chrono::milliseconds wait) {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!freed_.wait_for(lock, wait, [this] { return available_ > 0; })) {
            return false;
        }
        --available_;
        return true;
    }

    void release() {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            ++available_;
        }
        freed_.notify_one();
    }

private:
    std::mutex mutex_;
    std::condition_variable freed_;
    int available_;
};

void createDirectories(const std::filesystem::path& dir) {
    if (dir.empty()) {
        return;
    }
    struct stat info {};
    if (::stat(dir.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode)) {
            return;
        }
        throw std::filesystem::filesystem_error("cannot create the bridge folder", dir,
                                                std::make_error_code(std::errc::not_a_directory));
    }
    createDirectories(dir.parent_path());
    // Private to this user: the socket is the app's control channel.
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        throw std::filesystem::filesystem_error("cannot create the bridge folder", dir,
                                                std::error_code(errno, std::generic_category()));
    }
}

void nameThread(const char* name) {
    pthread_setname_np(pthread_self(), name);
}

} // namespace

// What the server shares with its accept loop and with connections still in service,
// which may outlive the server object.
struct BridgeServerState {
    // One permit per connection in service.
    Permits permits{kConnectionsInService};
    BridgeWorkerPool workers{kConnectionsInService, "nimbral-bridge"};

    // Lives on the main thread; queued calls to it run the handler there. Null once the
    // server is gone, so that no request reaches a handler whose owner is destroyed.
    std::mutex contextMutex;
    std::unique_ptr<QObject> context;

    std::mutex stopMutex;
    std::condition_variable stopSignal;
    bool stopping = false;

    bool postToMain(std::function<void()> call) {
        const std::lock_guard<std::mutex> lock(contextMutex);
        if (!context) {
            return false;
        }
        QMetaObject::invokeMethod(context.get(), std::move(call), Qt::QueuedConnection);
        return true;
    }

    void setStopping(bool value) {
        {
            const std::lock_guard<std::mutex> lock(stopMutex);
            stopping = value;
        }
        stopSignal.notify_all();
    }

    bool stopRequested() {
        const std::lock_guard<std::mutex> lock(stopMutex);
        return stopping;
    }

    // The connections in service, each with its exchange once its request was read. When
    // the application goes, they are cut short (see cutConnectionsShort), so that none
    // outlives it.
    std::mutex liveMutex;
    std::map<int, std::shared_ptr<Exchange>> live;
    bool cutShort = false;

    void enter(int fd) {
        const std::lock_guard<std::mutex> lock(liveMutex);
        live.emplace(fd, nullptr);
        if (cutShort) {
            ::shutdown(fd, SHUT_RDWR);
        }
    }

    void attach(int fd, const std::shared_ptr<Exchange>& exchange) {
        const std::lock_guard<std::mutex> lock(liveMutex);
        live[fd] = exchange;
        if (cutShort) {
            exchange->abandon();
        }
    }

    // Before the descriptor is closed, so that cutConnectionsShort never shuts down a
    // number the kernel has handed out again.
    void leave(int fd) {
        const std::lock_guard<std::mutex> lock(liveMutex);
        live.erase(fd);
    }

    // No handler runs once the application is going: every connection stops waiting for
    // one and gives up its socket, so its thread ends at once.
    void cutConnectionsShort() {
        const std::lock_guard<std::mutex> lock(liveMutex);
        cutShort = true;
        for (const auto& [fd, exchange] : live) {
            ::shutdown(fd, SHUT_RDWR);
            if (exchange) {
                exchange->abandon();
            }
        }
    }

    // Pauses the accept loop; true when the server is being stopped.
    bool backOff() {
        std::unique_lock<std::mutex> lock(stopMutex);
        return stopSignal.wait_for(lock, kAcceptBackOff, [this] { return stopping; });
    }
};

namespace {

// How long the application's end waits for connections it has cut short.
constexpr double kConnectionsEndDeadline = 2.0;

// The servers of this process whose connections may still be in service. Their
// connections belong to the application object: when it goes, they are cut short and their
// threads joined, so that no connection thread runs on once `main` has returned.
std::mutex serversMutex;
std::vector<std::weak_ptr<BridgeServerState>> servers;
bool endRoutineAdded = false;

void applicationGoing() {
    std::vector<std::shared_ptr<BridgeServerState>> alive;
    {
        const std::lock_guard<std::mutex> lock(serversMutex);
        for (const auto& server : servers) {
            if (auto state = server.lock()) {
                alive.push_back(std::move(state));
            }
        }
        servers.clear();
        endRoutineAdded = false;
    }
    for (const auto& state : alive) {
        state->cutConnectionsShort();
    }
    for (const auto& state : alive) {
        if (!state->workers.stop(kConnectionsEndDeadline)) {
            qCWarning(lcBridge) << "bridge connections still running as the application ends";
        }
    }
}

void registerServer(const std::shared_ptr<BridgeServerState>& state) {
    const std::lock_guard<std::mutex> lock(serversMutex);
    std::erase_if(servers, [](const auto& server) { return server.expired(); });
    servers.push_back(state);
    if (!endRoutineAdded) {
        qAddPostRoutine(&applicationGoing);
        endRoutineAdded = true;
    }
}

using Handler = LocalBridgeServer::Handler;

// Hands one decoded request to the main thread and waits for its reply.
ControlReply exchangeOnMain(BridgeServerState& shared, int fd,
                            const std::shared_ptr<const Handler>& handler,
                            const ControlRequest& request, const BridgeTimings& timings) {
    auto exchange = std::make_shared<Exchange>();
    shared.attach(fd, exchange);
    auto unanswerable = std::make_shared<AbandonWhenUnanswerable>(exchange);
    const double startDeadline = BridgeTimings::now() + timings.startDeadline;
    const bool posted = shared.postToMain(
        [exchange, unanswerable = std::move(unanswerable), startDeadline, handler, request] {
            // A request that waited this long for a busy main thread is answered at once, so
            // that requests cannot pile up behind it.
            if (BridgeTimings::now() >= startDeadline) {
                exchange->deliver(ControlReply::failure(ControlError::unconfirmedChange));
                return;
            }
            (*handler)(request, [exchange, unanswerable](ControlReply reply) {
                exchange->deliver(std::move(reply));
            });
        });
    if (!posted) {
        return ControlReply::failure(ControlError::unconfirmedChange);
    }
    return exchange->await(timings.replyWait)
        .value_or(ControlReply::failure(ControlError::unconfirmedChange));
}

// The reply's line, or an error in its place when the reply would not fit the line that
// clients accept: a longer line would make them take the app for gone.
QByteArray encodeReplyLine(const ControlReply& reply) {
    QByteArray line = encodeBridgeReply(reply);
    if (line.size() < kBridgeLineLimit) {
        return line;
    }
    qCWarning(lcBridge) << "a reply of" << line.size()
                        << "bytes is over the line limit; an error is sent instead";
    return encodeBridgeReply(ControlReply::failure(
        ControlError::invalidInput, QStringLiteral("Nimbral's answer was too long to send over the "
                                                   "local connection.")));
}

void serveConnection(const std::shared_ptr<BridgeServerState>& shared,
                     const std::shared_ptr<const Handler>& handler, int fd) {
    {
        const UniqueFd connection(fd);
        shared->enter(fd);
        try {
            const BridgeTimings timings = BridgeTimings::current();
            const ControlRequest request = decodeBridgeRequest(readBridgeLine(fd));
            writeBridgeLine(
                fd, encodeReplyLine(exchangeOnMain(*shared, fd, handler, request, timings)));
        } catch (const std::exception& e) {
            // The request could not be read or decoded, or the reply not sent: one attempt to
            // say so, which normally fails as well when the write was what failed.
            qCDebug(lcBridge) << "connection ended without a served request:" << e.what();
            try {
                writeBridgeLine(
                    fd, encodeBridgeReply(ControlReply::failure(ControlError::invalidInput)));
            } catch (const std::exception&) {
            }
        }
        shared->leave(fd);
    }
    shared->permits.release();
}

void acceptLoop(int listenFd, std::shared_ptr<BridgeServerState> shared,
                std::shared_ptr<const Handler> handler) {
    nameThread("nimbral-accept");
    for (;;) {
        UniqueFd connection(::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC));
        const int error = errno;
        // A connection accepted just as the server stops is still served: its client was let
        // in, and closing it unanswered would tell it the app is not running at all.
        const bool stopping = shared->stopRequested();
        if (!connection.valid()) {
            // Only stop() ends the loop. A signal or a client that gave up is retried at
            // once; anything else (out of descriptors or memory) after a pause.
            if (stopping) {
                return;
            }
            if (error == EINTR || error == ECONNABORTED) {
                continue;
            }
            qCDebug(lcBridge) << "accept failed, pausing:" << std::strerror(error);
            if (shared->backOff()) {
                return;
            }
            continue;
        }
        // A peer of another user, or one over the limit, is closed without a byte.
        if (peerIsSameUser(connection.get()) && shared->permits.tryAcquireFor(kPermitGrace)) {
            setBridgeSocketTimeouts(connection.get());
            const int fd = connection.release();
            try {
                shared->workers.post(
                    [shared, handler, fd] { serveConnection(shared, handler, fd); });
            } catch (const std::system_error& e) {
                qCWarning(lcBridge) << "cannot serve a connection:" << e.what();
                ::close(fd);
                shared->permits.release();
            }
        }
        if (stopping) {
            return;
        }
    }
}

} // namespace

LocalBridgeServer::LocalBridgeServer() : shared_(std::make_shared<BridgeServerState>()) {
    shared_->context = std::make_unique<QObject>();
    if (QCoreApplication* app = QCoreApplication::instance()) {
        shared_->context->moveToThread(app->thread());
        registerServer(shared_);
    }
}

LocalBridgeServer::~LocalBridgeServer() {
    stop();
    const std::lock_guard<std::mutex> lock(shared_->contextMutex);
    shared_->context.reset();
}

void LocalBridgeServer::abandonStart(ControlError error) {
    stop();
    throw ControlException(error);
}

void LocalBridgeServer::start(const std::optional<QString>& socketPath, Handler handler) {
    if (fd_ >= 0 || lockFD_ >= 0) {
        throw ControlException(ControlError::busy);
    }
    const QString path = socketPath ? *socketPath : BridgeLocation::socketPath();
    const sockaddr_un address = makeUnixAddress(path);
    const QByteArray name = QFile::encodeName(path);
    createDirectories(std::filesystem::path(name.toStdString()).parent_path());

    // The lock guards the socket path: whoever holds it owns the socket, so a second copy
    // of the app stops here and never touches the first one's socket.
    lockFD_ = ::open(QFile::encodeName(BridgeLocation::lockPath(path)).constData(),
                     O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (lockFD_ < 0 || ::flock(lockFD_, LOCK_EX | LOCK_NB) != 0) {
        abandonStart(ControlError::busy);
    }

    // With the lock held, a socket of this user at the path is a leftover of a server that
    // died; anything else there is not ours to remove.
    struct stat info {};
    if (::lstat(name.constData(), &info) == 0) {
        if (info.st_uid != ::getuid() || !S_ISSOCK(info.st_mode)) {
            abandonStart(ControlError::appUnavailable);
        }
        ::unlink(name.constData());
    }

    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        abandonStart(ControlError::appUnavailable);
    }
    location_ = path;
    if (::chmod(name.constData(), 0600) != 0 || ::listen(fd_, kListenBacklog) != 0) {
        abandonStart(ControlError::appUnavailable);
    }

    shared_->setStopping(false);
    try {
        acceptThread_ = std::thread(acceptLoop, fd_, shared_,
                                    std::make_shared<const Handler>(std::move(handler)));
    } catch (const std::system_error&) {
        abandonStart(ControlError::appUnavailable);
    }
}

void LocalBridgeServer::stop() {
    if (fd_ >= 0) {
        // shutdown() wakes the thread blocked in accept(); the descriptor is closed only
        // after that thread has ended, so it can never accept on a reused number.
        shared_->setStopping(true);
        ::shutdown(fd_, SHUT_RDWR);
        if (acceptThread_.joinable()) {
            acceptThread_.join();
        }
        ::close(fd_);
        fd_ = -1;
    }
    if (location_) {
        ::unlink(QFile::encodeName(*location_).constData());
        location_.reset();
    }
    if (lockFD_ >= 0) {
        ::flock(lockFD_, LOCK_UN);
        ::close(lockFD_);
        lockFD_ = -1;
    }
}

} // namespace nimbral
