#pragma once

#include <functional>
#include <memory>
#include <vector>

namespace nimbral {

// Threads that serve the bridge's connections (and nimbral-mcp's tool calls). A thread is
// started only when a job finds none idle, up to the given number, and then stays for the
// next job, so that a request does not pay for creating and tearing down a thread. Jobs
// beyond the thread count wait in order.
class BridgeWorkerPool {
public:
    // How long the destructor waits for busy threads.
    static constexpr double kStopDeadlineSeconds = 5.0;

    BridgeWorkerPool(int maxThreads, const char* threadName);
    // stop(kStopDeadlineSeconds).
    ~BridgeWorkerPool();
    BridgeWorkerPool(const BridgeWorkerPool&) = delete;
    BridgeWorkerPool& operator=(const BridgeWorkerPool&) = delete;

    // Throws std::system_error when a thread is needed and none can be started, or the
    // pool is stopped; the job is then dropped.
    void post(std::function<void()> job);

    // Takes the jobs that wait for a thread out of the pool, oldest first, and hands them to
    // the caller, to run or let go; the threads finish only the jobs in hand.
    std::vector<std::function<void()>> takeWaiting();

    // Waits until no job is waiting or running, and every finished job's function (with
    // what it captured) has been destroyed.
    void waitIdle();

    // Lets the threads finish the job in hand and the jobs still waiting, then joins them.
    // A thread still busy after `deadlineSeconds` is left to end on its own (it shares the
    // pool's state, nothing else) and false is returned; so is a call from one of the
    // pool's own threads, which cannot join itself. Idle threads end at once.
    bool stop(double deadlineSeconds);

private:
    struct State;
    std::shared_ptr<State> state_;
};

} // namespace nimbral
