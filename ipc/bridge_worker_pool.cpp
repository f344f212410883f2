/*
 * Runs posted jobs on at most maxThreads threads, which are started on demand and then wait for
 * further jobs. post queues a job and starts a thread only when the waiting jobs outnumber the
 * idle threads. Each thread's work loop takes jobs oldest first under the shared mutex and runs
 * them unlocked. All state sits in State, which every thread also owns through a shared_ptr, so
 * threads detached by stop can outlive the pool object. The counters threads, idle and busy are
 * kept under the mutex and drive three waits: wake for new jobs, ended for thread exits and quiet
 * for waitIdle.
 */
#include "ipc/bridge_worker_pool.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <iterator>
#include <list>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include <pthread.h>

namespace nimbral {

struct BridgeWorkerPool::State {
    State(int maxThreads, const char* threadName) : maxThreads(maxThreads), name(threadName) {}

    struct Worker {
        std::thread thread;
        // Set by the thread itself, under the mutex, just before it returns; stop uses it to tell
        // threads that can be joined from those still running.
        bool ended = false;
    };

    const int maxThreads;
    const std::string name;
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable ended;
    std::condition_variable quiet; // no job waiting or running
    std::deque<std::function<void()>> jobs;
    std::list<Worker> workers; // a list, so that a worker's entry never moves
    // threads counts started threads that have not yet ended; idle counts those blocked on wake;
    // busy counts those running a job.
    int threads = 0;
    int idle = 0;
    int busy = 0;
    bool closing = false;

    static void work(const std::shared_ptr<State>& state, Worker* self) {
        pthread_setname_np(pthread_self(), state->name.c_str());
        std::unique_lock<std::mutex> lock(state->mutex);
        for (;;) {
            ++state->idle;
            state->wake.wait(lock, [&] { return !state->jobs.empty() || state->closing; });
            --state->idle;
            // Waking with no job means closing is set. Jobs are checked first, so a closing pool
            // still drains the queue before its threads end.
            if (state->jobs.empty()) {
                --state->threads;
                self->ended = true;
                state->ended.notify_all();
                return;
            }
            std::function<void()> job = std::move(state->jobs.front());
            state->jobs.pop_front();
            ++state->busy;
            lock.unlock();
            job();
            // Whatever the job holds is let go before the thread waits again.
            job = nullptr;
            lock.lock();
            // Signals only when this was the last running job and none waits, matching the
            // predicate in waitIdle.
            if (--state->busy == 0 && state->jobs.empty()) {
                state->quiet.notify_all();
            }
        }
    }
};

BridgeWorkerPool::BridgeWorkerPool(int maxThreads, const char* threadName)
    : state_(std::make_shared<State>(maxThreads, threadName)) {}

BridgeWorkerPool::~BridgeWorkerPool() {
    stop(kStopDeadlineSeconds);
}

void BridgeWorkerPool::waitIdle() {
    std::unique_lock<std::mutex> lock(state_->mutex);
    state_->quiet.wait(lock, [this] { return state_->busy == 0 && state_->jobs.empty(); });
}

std::vector<std::function<void()>> BridgeWorkerPool::takeWaiting() {
    std::vector<std::function<void()>> taken;
    const std::lock_guard<std::mutex> lock(state_->mutex);
    taken.reserve(state_->jobs.size());
    std::move(state_->jobs.begin(), state_->jobs.end(), std::back_inserter(taken));
    state_->jobs.clear();
    // With no job running, emptying the queue makes the pool quiet, so waitIdle callers are
    // released here.
    if (state_->busy == 0) {
        state_->quiet.notify_all();
    }
    return taken;
}

bool BridgeWorkerPool::stop(double deadlineSeconds) {
    std::list<State::Worker> workers;
    bool allEnded = false;
    {
        std::unique_lock<std::mutex> lock(state_->mutex);
        state_->closing = true;
        state_->wake.notify_all();
        const auto self = std::this_thread::get_id();
        bool onOwnThread = false;
        for (const State::Worker& worker : state_->workers) {
            onOwnThread = onOwnThread || worker.thread.get_id() == self;
        }
        // The calling worker only ends after this returns, so it is not waited for.
        allEnded = state_->ended.wait_for(lock, std::chrono::duration<double>(deadlineSeconds),
                                          [&] { return state_->threads == (onOwnThread ? 1 : 0); });
        // A call from a pool thread reports false even when every other thread ended.
        allEnded = allEnded && !onOwnThread;
        // Ended threads are joined below; the others are let go and keep their entries in
        // the shared state, where they mark their end.
        for (auto it = state_->workers.begin(); it != state_->workers.end();) {
            const auto next = std::next(it);
            if (it->ended && it->thread.joinable()) {
                workers.splice(workers.end(), state_->workers, it);
            } else if (it->ended) {
                state_->workers.erase(it); // let go by an earlier stop, ended since
            } else if (it->thread.joinable()) {
                it->thread.detach();
            }
            it = next;
        }
    }
    for (State::Worker& worker : workers) {
        worker.thread.join();
    }
    return allEnded;
}

void BridgeWorkerPool::post(std::function<void()> job) {
    std::unique_lock<std::mutex> lock(state_->mutex);
    if (state_->closing) {
        throw std::system_error(std::make_error_code(std::errc::operation_canceled));
    }
    state_->jobs.push_back(std::move(job));
    // Idle threads already woken for earlier jobs are not free for this one.
    const bool needThread = static_cast<int>(state_->jobs.size()) > state_->idle &&
                            state_->threads < state_->maxThreads;
    if (needThread) {
        try {
            State::Worker& worker = state_->workers.emplace_back();
            try {
                worker.thread =
                    std::thread([state = state_, self = &worker] { State::work(state, self); });
            } catch (...) {
                // Removes the entry that has no thread; the outer catch then drops the job.
                state_->workers.pop_back();
                throw;
            }
            ++state_->threads;
        } catch (const std::system_error&) {
            state_->jobs.pop_back();
            throw;
        }
    }
    lock.unlock();
    // Notifies after unlocking, so the woken thread does not block on the mutex straight away.
    state_->wake.notify_one();
}

} // namespace nimbral
