/*
 * Debounces control reloads. Each enqueue moves the scheduled flush to `delay` from now, but a
 * deadline fixed by the first enqueue of the batch caps it. enqueue, flush and the scheduled task
 * share the pending set, the deadline and the task id.
 */
#include "core/tracking/control_refresh_queue.h"

#include "core/util/clock.h"

#include <algorithm>
#include <utility>

namespace nimbral {

ControlRefreshQueue::ControlRefreshQueue(double delay, double maximumDelay, Reload reload,
                                         TaskScheduler& scheduler)
    : delay_(delay), maximumDelay_(delay <= maximumDelay ? maximumDelay : delay),
      reload_(std::move(reload)), scheduler_(scheduler) {}

ControlRefreshQueue::~ControlRefreshQueue() {
    // The scheduled task refers to this queue; it must not run once the queue is gone.
    cancelWork();
}

void ControlRefreshQueue::cancelWork() {
    if (work_ != 0) {
        scheduler_.cancel(std::exchange(work_, 0));
    }
}

void ControlRefreshQueue::enqueue(const QStringList& kinds) {
    if (kinds.isEmpty()) {
        return;
    }
    for (const QString& kind : kinds) {
        pending_.insert(kind);
    }
    const double now = monotonicNow();
    if (!deadline_) {
        deadline_ = now + maximumDelay_;
    }
    // With delay 0.5 and maximum 2, enqueues at 0, 0.4 and 1.8 are due at 0.5, 0.9 and then 2.0
    // instead of 2.3.
    const double due = std::min(now + delay_, *deadline_);
    cancelWork();
    work_ = scheduler_.schedule(due - now, [this] {
        // Cleared before flush, so flush's cancelWork does not try to cancel the task that is
        // already running.
        work_ = 0;
        flush();
    });
}

void ControlRefreshQueue::flush() {
    cancelWork();
    // Reset, with the pending set cleared, before the callback, so kinds the callback enqueues
    // start a new batch with a fresh deadline.
    deadline_.reset();
    // The set has already merged duplicate kinds from repeated enqueues.
    QStringList kinds(pending_.begin(), pending_.end());
    pending_.clear();
    std::sort(kinds.begin(), kinds.end());
    if (!kinds.isEmpty() && reload_) {
        reload_(kinds);
    }
}

} // namespace nimbral
