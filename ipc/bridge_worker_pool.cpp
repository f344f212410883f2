#include "ipc/bridge_worker_pool.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include <pthread.h>

namespace nimbral {

struct BridgeWorkerPool::State {
    State(int maxThreads, const char* threadName) : maxThreads(maxThreads), name(threadName) {}

    const int maxThreads;
    const std::string name;
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> jobs;
    int threads = 0;
    int idle = 0;
    bool closing = false;

    static void work(const std::shared_ptr<State>& state) {
        pthread_setname_np(pthread_self(), state->name.c_str());
        std::unique_lock<std::mutex> lock(state->mutex);
        for (;;) {
            ++state->idle;
            state->wake.wait(lock, [&] { return !state->jobs.empty() || state->closing; });
            --state->idle;
            if (state->jobs.empty()) {
                --state->threads;
                return;
            }
            std::function<void()> job = std::move(state->jobs.front());
            state->jobs.pop_front();
            lock.unlock();
            job();
            // Whatever the job holds is let go before the thread waits again.
            job = nullptr;
            lock.lock();
        }
    }
};

BridgeWorkerPool::BridgeWorkerPool(int maxThreads, const char* threadName)
    : state_(std::make_shared<State>(maxThreads, threadName)) {}

BridgeWorkerPool::~BridgeWorkerPool() {
    {
        const std::lock_guard<std::mutex> lock(state_->mutex);
        state_->closing = true;
    }
    state_->wake.notify_all();
}

void BridgeWorkerPool::post(std::function<void()> job) {
    std::unique_lock<std::mutex> lock(state_->mutex);
    state_->jobs.push_back(std::move(job));
    // Idle threads already woken for earlier jobs are not free for this one.
    const bool needThread = static_cast<int>(state_->jobs.size()) > state_->idle &&
                            state_->threads < state_->maxThreads;
    if (needThread) {
        try {
            std::thread([state = state_] { State::work(state); }).detach();
            ++state_->threads;
        } catch (const std::system_error&) {
            state_->jobs.pop_back();
            throw;
        }
    }
    lock.unlock();
    state_->wake.notify_one();
}

} // namespace nimbral
