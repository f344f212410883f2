#include "ipc/local_bridge_client.h"

#include "core/model/control_error.h"
#include "ipc/bridge_location.h"
#include "ipc/bridge_wire.h"
#include "ipc/unique_fd.h"

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <iterator>
#include <list>
#include <mutex>
#include <thread>

#include <sys/socket.h>

namespace nimbral {
namespace {

// How long the end of the application (or of the process) waits for asynchronous calls
// it has cut short.
constexpr double kAsyncCallsEndDeadline = 2.0;

// The threads of callAsync. They belong to the application object: when it goes, every
// call still in progress has its socket shut down, which ends the exchange at once with
// an error handed to its `done`, and the threads are joined. Without an application the
// same happens when `exit` runs.
class AsyncCalls {
public:
    struct Call {
        std::thread thread;
        int fd = -1;
        bool ended = false;
    };

    static AsyncCalls& instance() {
        // Never destroyed: a call thread that outlived the deadline still marks its end here.
        static AsyncCalls* const calls = new AsyncCalls;
        return *calls;
    }

    // Starts `body` on a thread of its own; throws std::system_error when none can start.
    template <typename Body> void start(Body body) {
        std::list<Call> finished;
        const std::lock_guard<std::mutex> lock(mutex_);
        takeEnded(finished);
        Call& call = calls_.emplace_back();
        try {
            call.thread = std::thread([this, &call, body = std::move(body)]() mutable {
                body(call);
                const std::lock_guard<std::mutex> lock(mutex_);
                call.ended = true;
                ended_.notify_all();
            });
        } catch (...) {
            calls_.pop_back();
            throw;
        }
        if (QCoreApplication::instance() != nullptr) {
            if (!routineAdded_) {
                qAddPostRoutine(&AsyncCalls::end);
                routineAdded_ = true;
            }
        } else if (!exitHandlerAdded_) {
            std::atexit(&AsyncCalls::end);
            exitHandlerAdded_ = true;
        }
        // Ended threads only have to return; none of them needs the lock any more.
        for (Call& done : finished) {
            done.thread.join();
        }
        finished.clear();
    }

    // The call's socket, or -1 once it is closed; a call cut short is shut down at once.
    void track(Call& call, int fd) {
        const std::lock_guard<std::mutex> lock(mutex_);
        call.fd = fd;
        if (fd >= 0 && cuttingShort_) {
            ::shutdown(fd, SHUT_RDWR);
        }
    }

private:
    void takeEnded(std::list<Call>& into) {
        for (auto it = calls_.begin(); it != calls_.end();) {
            const auto next = std::next(it);
            if (it->ended) {
                into.splice(into.end(), calls_, it);
            }
            it = next;
        }
    }

    static void end() {
        AsyncCalls& self = instance();
        std::list<Call> finished;
        {
            std::unique_lock<std::mutex> lock(self.mutex_);
            self.routineAdded_ = false;
            self.cuttingShort_ = true;
            for (const Call& call : self.calls_) {
                if (call.fd >= 0) {
                    ::shutdown(call.fd, SHUT_RDWR);
                }
            }
            self.ended_.wait_for(lock, std::chrono::duration<double>(kAsyncCallsEndDeadline), [&] {
                return std::all_of(self.calls_.begin(), self.calls_.end(),
                                   [](const Call& call) { return call.ended; });
            });
            self.takeEnded(finished);
            for (Call& call : self.calls_) {
                if (call.thread.joinable()) {
                    // Still in its `done`; it keeps its entry here, which is never freed.
                    call.thread.detach();
                }
            }
            self.cuttingShort_ = false;
        }
        for (Call& call : finished) {
            call.thread.join();
        }
    }

    std::mutex mutex_;
    std::condition_variable ended_;
    std::list<Call> calls_; // a list, so that a running call's entry never moves
    bool cuttingShort_ = false;
    bool routineAdded_ = false;
    bool exitHandlerAdded_ = false;
};

// Reports the socket of one asynchronous call while it is open.
class TrackedSocket {
public:
    TrackedSocket(AsyncCalls::Call* call, int fd) : call_(call) {
        if (call_ != nullptr) {
            AsyncCalls::instance().track(*call_, fd);
        }
    }
    ~TrackedSocket() {
        if (call_ != nullptr) {
            AsyncCalls::instance().track(*call_, -1);
        }
    }
    TrackedSocket(const TrackedSocket&) = delete;
    TrackedSocket& operator=(const TrackedSocket&) = delete;

private:
    AsyncCalls::Call* call_;
};

ControlReply exchange(const ControlRequest& request, const std::optional<QString>& socketPath,
                      AsyncCalls::Call* asyncCall) {
    const QString path = socketPath ? *socketPath : BridgeLocation::socketPath();

    const UniqueFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!socket.valid()) {
        throw ControlException(ControlError::appUnavailable);
    }
    // Declared after the descriptor, so it stops reporting it before it is closed.
    const TrackedSocket tracked(asyncCall, socket.get());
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

} // namespace

ControlReply LocalBridgeClient::call(const ControlRequest& request,
                                     const std::optional<QString>& socketPath) {
    return exchange(request, socketPath, nullptr);
}

void LocalBridgeClient::callAsync(
    const ControlRequest& request,
    std::function<void(std::optional<ControlReply>, std::exception_ptr)> done) {
    AsyncCalls::instance().start([request, done = std::move(done)](AsyncCalls::Call& call) {
        std::optional<ControlReply> reply;
        std::exception_ptr error;
        try {
            reply = exchange(request, std::nullopt, &call);
        } catch (...) {
            error = std::current_exception();
        }
        done(std::move(reply), error);
    });
}

} // namespace nimbral
