#include "core/util/task_scheduler.h"

#include <QCoreApplication>
#include <QObject>
#include <QTimerEvent>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <utility>

namespace nimbral {
namespace {

// The tasks of one application object, each on a precise single-shot timer of this object.
// Destroying it kills every timer; the tasks' functions go with it.
class PendingTasks final : public QObject {
public:
    using TaskId = TaskScheduler::TaskId;

    void add(TaskId id, double delaySeconds, std::function<void()> task) {
        const double ms = std::ceil(std::max(0.0, delaySeconds) * 1000.0);
        const int timer =
            startTimer(static_cast<int>(std::min(ms, 2'000'000'000.0)), Qt::PreciseTimer);
        if (timer == 0) {
            return; // no event dispatcher: the task could never run
        }
        tasks_.emplace(id, Entry{timer, std::move(task)});
        timers_.emplace(timer, id);
    }

    void cancel(TaskId id) {
        const auto it = tasks_.find(id);
        if (it == tasks_.end()) {
            return;
        }
        // Removed from the table before its function is destroyed, whose captures may
        // call back into the scheduler.
        Entry entry = std::move(it->second);
        tasks_.erase(it);
        timers_.erase(entry.timer);
        killTimer(entry.timer);
    }

    // Destroys every pending function while the application still exists. Their captures
    // may schedule or cancel in turn; what they schedule now is dropped by the caller.
    void dropAll() {
        while (!tasks_.empty()) {
            std::map<TaskId, Entry> dropped = std::exchange(tasks_, {});
            timers_.clear();
            for (const auto& [id, entry] : dropped) {
                killTimer(entry.timer);
            }
        }
    }

protected:
    void timerEvent(QTimerEvent* event) override {
        const auto timer = timers_.find(event->timerId());
        if (timer == timers_.end()) {
            return;
        }
        const TaskId id = timer->second;
        timers_.erase(timer);
        killTimer(event->timerId());
        const auto it = tasks_.find(id);
        std::function<void()> task = std::move(it->second.task);
        tasks_.erase(it);
        task();
    }

private:
    struct Entry {
        int timer;
        std::function<void()> task;
    };

    std::map<TaskId, Entry> tasks_;
    std::map<int, TaskId> timers_;
};

// Lives for the whole process (see `TaskScheduler::main`); the pending tasks live in a
// `PendingTasks` of the current application object, made on first use and destroyed from
// the application's destructor through a post routine.
class MainThreadScheduler final : public TaskScheduler {
public:
    TaskId schedule(double delaySeconds, std::function<void()> task) override {
        const TaskId id = ++lastId_; // never reused, so a stale id cancels nothing new
        if (dropping_ || QCoreApplication::instance() == nullptr) {
            return id; // no event loop will turn for it; `task` is destroyed on return
        }
        if (!pending_) {
            pending_ = std::make_unique<PendingTasks>();
            qAddPostRoutine(&MainThreadScheduler::applicationGoing);
        }
        pending_->add(id, delaySeconds, std::move(task));
        return id;
    }

    void cancel(TaskId id) override {
        if (pending_) {
            pending_->cancel(id);
        }
    }

    static MainThreadScheduler& instance() {
        // Never destroyed: sessions torn down during static destruction still cancel here.
        static MainThreadScheduler* const scheduler = new MainThreadScheduler;
        return *scheduler;
    }

private:
    static void applicationGoing() {
        MainThreadScheduler& self = instance();
        if (!self.pending_) {
            return;
        }
        self.dropping_ = true;
        self.pending_->dropAll();
        self.pending_.reset();
        self.dropping_ = false;
    }

    TaskId lastId_ = 0;
    bool dropping_ = false;
    std::unique_ptr<PendingTasks> pending_;
};

} // namespace

TaskScheduler& TaskScheduler::main() {
    return MainThreadScheduler::instance();
}

} // namespace nimbral
