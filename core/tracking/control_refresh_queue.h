#pragma once

#include "core/util/task_scheduler.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace nimbral {

// Collects changed control kinds and hands them, once and sorted, to the reload callback:
// `delay` after the last enqueue of a batch, but never later than `maximumDelay` after its
// first. Both are measured on the monotonic clock. Main thread only; the callback runs
// there, inside flush(). Kinds still pending when the queue is destroyed are dropped.
class ControlRefreshQueue final {
public:
    using Reload = std::function<void(const QStringList& kinds)>;

    // A maximumDelay shorter than delay is taken as delay. The scheduler must outlive the
    // queue.
    ControlRefreshQueue(double delay, double maximumDelay, Reload reload,
                        TaskScheduler& scheduler = TaskScheduler::main());
    ~ControlRefreshQueue();
    ControlRefreshQueue(const ControlRefreshQueue&) = delete;
    ControlRefreshQueue& operator=(const ControlRefreshQueue&) = delete;

    // Adds the kinds to the batch and (re)schedules its reload. An empty list changes
    // nothing, not even the time of a scheduled reload.
    void enqueue(const QStringList& kinds);

    // Delivers the batch now; nothing is called when nothing is pending.
    void flush();

private:
    void cancelWork();

    QSet<QString> pending_;
    TaskScheduler::TaskId work_ = 0; // the scheduled reload; cancelled when the queue goes
    std::optional<double> deadline_;
    double delay_;
    double maximumDelay_;
    Reload reload_;
    TaskScheduler& scheduler_;
};

} // namespace nimbral
