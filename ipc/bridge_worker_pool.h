#pragma once

#include <functional>
#include <memory>

namespace nimbral {

// Threads that serve the bridge's connections. A thread is started only when a job finds
// none idle, up to the given number, and then stays for the next job, so that a request
// does not pay for creating and tearing down a thread. Jobs beyond the thread count wait in
// order. The threads are detached and share the pool's state, so a job still running when
// the pool goes away runs to its end.
class BridgeWorkerPool {
public:
    BridgeWorkerPool(int maxThreads, const char* threadName);
    // Idle threads end at once; busy ones after their job and the jobs still waiting.
    ~BridgeWorkerPool();
    BridgeWorkerPool(const BridgeWorkerPool&) = delete;
    BridgeWorkerPool& operator=(const BridgeWorkerPool&) = delete;

    // Throws std::system_error when a thread is needed and none can be started; the job is
    // then dropped.
    void post(std::function<void()> job);

private:
    struct State;
    std::shared_ptr<State> state_;
};

} // namespace nimbral
