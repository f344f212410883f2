#include "core/tracking/control_refresh_queue.h"

#include "core/util/clock.h"

#include <algorithm>
#include <utility>

namespace nimbral {

ControlRefreshQueue::ControlRefreshQueue(double delay, double maximumDelay, Reload reload,
                                         std::unique_ptr<OneShotTimer> timer)
    : delay_(delay), maximumDelay_(delay <= maximumDelay ? maximumDelay : delay),
      reload_(std::move(reload)), work_(std::move(timer)) {}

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
    const double due = std::min(now + delay_, *deadline_);
    work_->start(due - now, [this] { flush(); });
}

void ControlRefreshQueue::flush() {
    work_->cancel();
    deadline_.reset();
    QStringList kinds(pending_.begin(), pending_.end());
    pending_.clear();
    std::sort(kinds.begin(), kinds.end());
    if (!kinds.isEmpty() && reload_) {
        reload_(kinds);
    }
}

} // namespace nimbral
