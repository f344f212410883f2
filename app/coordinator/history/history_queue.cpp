/*
 * Runs the history file's saves, removals and loads on one worker thread, in the order they were
 * queued. Callers add jobs to `waiting_` under `mutex_` and wake the worker. The worker runs each
 * job without the lock and posts its result back to this object's thread, through `finished` or
 * `deliverLoad`. `newestQueued_` and `failedAt_` are used outside the mutex, by save, remove,
 * removeNow and finished. `finishLoad`, `waitForIdle` and `removeNow` block the caller until the
 * worker reaches the state they wait for.
 */
#include "app/coordinator/history/history_queue.h"

#include "app/coordinator/coordinator_log.h"
#include "core/util/clock.h"

#include <QMetaObject>
#include <QPointer>

#include <exception>
#include <utility>

#include <pthread.h>

namespace nimbral {

HistoryQueue::HistoryQueue(SaveFunction save, RemoveFunction remove, QObject* parent)
    : QObject(parent), save_(std::move(save)), remove_(std::move(remove)) {
    // Started last, in the body, so every member is initialised before `run` touches it.
    worker_ = std::thread([this] { run(); });
}

HistoryQueue::~HistoryQueue() {
    {
        const std::lock_guard lock(mutex_);
        // `run` still drains every queued job before it returns, so `join` waits for pending
        // writes.
        stopping_ = true;
    }
    wake_.notify_all();
    worker_.join();
}

// Returns false when the save is skipped: the copy equals the newest one queued, or a failure
// happened less than `kRetryDelay` ago. With `force`, neither check applies.
bool HistoryQueue::save(const Histories& histories, bool force, SaveDone done) {
    if (!force) {
        if (newestQueued_ && *newestQueued_ == histories) {
            return false;
        }
        if (failedAt_ && monotonicNow() < *failedAt_ + kRetryDelay) {
            return false;
        }
    }
    // Recorded before queuing, so an identical call made while this job still waits is also
    // skipped.
    newestQueued_ = histories;
    {
        const std::lock_guard lock(mutex_);
        // The save still waiting behind the running job would write an older copy of the
        // same dictionary: the newer one takes its place. A removal queued after it keeps
        // the order, so only a save at the very end is replaced.
        if (!waiting_.empty() && waiting_.back().isSave) {
            waiting_.back().histories = histories;
            // The replaced save's `done` is dropped and never called.
            waiting_.back().saveDone = std::move(done);
            return true;
        }
        waiting_.push_back(Job{true, histories, std::move(done), {}, {}});
    }
    wake_.notify_one();
    return true;
}

void HistoryQueue::remove(RemoveDone done) {
    // Once the file is gone it holds no copy at all: the next save is needed whatever it holds.
    newestQueued_.reset();
    {
        const std::lock_guard lock(mutex_);
        waiting_.push_back(Job{false, {}, {}, std::move(done), {}});
    }
    wake_.notify_one();
}

void HistoryQueue::load(LoadFunction load, LoadDone done) {
    loadDone_ = std::move(done);
    {
        const std::lock_guard lock(mutex_);
        // Reset so that `finishLoad` waits for this load and not an earlier one. Any earlier
        // pending `loadDone_` has just been overwritten.
        loadRan_ = false;
        loaded_.reset();
        waiting_.push_back(Job{false, {}, {}, {}, std::move(load)});
    }
    wake_.notify_one();
}

void HistoryQueue::finishLoad() {
    if (!loadDone_) {
        return;
    }
    {
        std::unique_lock lock(mutex_);
        // Waits on `loadRan_` rather than on an empty queue, so jobs queued behind the load do not
        // delay it.
        idle_.wait(lock, [this] { return loadRan_; });
    }
    // Delivers at once. The queued `deliverLoad` from `run` later finds `loadDone_` empty and
    // returns, so `done` runs once.
    deliverLoad();
}

void HistoryQueue::deliverLoad() {
    // Taken out and cleared before anything else, so whichever caller comes first runs `done` and
    // the other finds nothing.
    LoadDone done = std::move(loadDone_);
    loadDone_ = nullptr;
    if (!done) {
        return;
    }
    std::optional<Histories> loaded;
    {
        const std::lock_guard lock(mutex_);
        loaded = std::move(loaded_);
        loaded_.reset();
    }
    done(loaded);
}

bool HistoryQueue::removeNow() {
    newestQueued_.reset();
    // Runs `remove_` on the calling thread only after the queue has drained, so no worker job
    // touches the file at the same time.
    waitForIdle();
    try {
        remove_();
        return true;
    } catch (const std::exception& error) {
        qCWarning(lcFiles) << "Removing the air history failed:" << error.what();
        return false;
    }
}

void HistoryQueue::waitForIdle() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return waiting_.empty() && !running_; });
}

void HistoryQueue::run() {
    ::pthread_setname_np(::pthread_self(), "nimbral.history");
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
        if (waiting_.empty()) {
            return; // stopping, and every queued job has run
        }
        Job job = std::move(waiting_.front());
        waiting_.pop_front();
        running_ = true;
        // The job runs unlocked, so callers can queue more work meanwhile.
        lock.unlock();

        if (job.load) {
            std::optional<Histories> loaded;
            try {
                loaded = job.load();
            } catch (const std::exception& error) {
                qCWarning(lcFiles) << "The history file could not be read:" << error.what();
            }
            lock.lock();
            loaded_ = std::move(loaded);
            // `idle_` is notified here regardless of the queue, because `finishLoad` waits for
            // `loadRan_` and not for an empty queue.
            loadRan_ = true;
            running_ = false;
            idle_.notify_all();
            lock.unlock();
            QMetaObject::invokeMethod(
                this, [this] { deliverLoad(); }, Qt::QueuedConnection);
            lock.lock();
            continue;
        }

        bool ok = true;
        // Any `std::exception` counts as a failure and is logged. The worker then goes on to the
        // next job.
        try {
            if (job.isSave) {
                save_(job.histories);
            } else {
                remove_();
            }
        } catch (const std::exception& error) {
            ok = false;
            qCWarning(lcFiles) << (job.isSave ? "Saving" : "Removing")
                               << "the air history failed:" << error.what();
        }

        // Queued to this object: dropped unseen if it is destroyed first.
        QMetaObject::invokeMethod(
            this, [this, job = std::move(job), ok]() mutable { finished(std::move(job), ok); },
            Qt::QueuedConnection);

        lock.lock();
        running_ = false;
        // `waitForIdle` needs both an empty queue and no running job, so waking it earlier is of
        // no use.
        if (waiting_.empty()) {
            idle_.notify_all();
        }
    }
}

void HistoryQueue::finished(Job job, bool ok) {
    // A removal only reports its outcome and leaves `failedAt_` unchanged.
    if (!job.isSave) {
        if (job.removeDone) {
            job.removeDone(ok);
        }
        return;
    }
    if (ok) {
        failedAt_.reset();
    } else {
        failedAt_ = monotonicNow();
        // Cleared so the next save is not skipped as a duplicate. The retry delay still holds it
        // back unless it is forced.
        newestQueued_.reset();
    }
    if (job.saveDone) {
        // The listener receives the copy that reached the file, or nothing on failure.
        job.saveDone(ok ? std::optional<Histories>(std::move(job.histories)) : std::nullopt);
    }
}

} // namespace nimbral
