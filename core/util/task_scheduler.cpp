#include "core/util/task_scheduler.h"

#include <QObject>
#include <QTimer>

#include <cmath>
#include <map>
#include <memory>

namespace nimbral {
namespace {

class EventLoopScheduler final : public TaskScheduler {
public:
    TaskId schedule(double delaySeconds, std::function<void()> task) override {
        const TaskId id = ++lastId_;
        auto timer = std::make_unique<QTimer>();
        timer->setSingleShot(true);
        timer->setTimerType(Qt::PreciseTimer);
        const double ms = std::ceil(std::max(0.0, delaySeconds) * 1000.0);
        timer->setInterval(static_cast<int>(std::min(ms, 2'000'000'000.0)));
        QObject::connect(timer.get(), &QTimer::timeout, timer.get(), [this, id] { fire(id); });
        timer->start();
        tasks_.emplace(id, Entry{std::move(timer), std::move(task)});
        return id;
    }

    void cancel(TaskId id) override {
        const auto it = tasks_.find(id);
        if (it != tasks_.end()) {
            // The timer may be the one whose signal is being delivered right now.
            it->second.timer.release()->deleteLater();
            tasks_.erase(it);
        }
    }

private:
    struct Entry {
        std::unique_ptr<QTimer> timer;
        std::function<void()> task;
    };

    void fire(TaskId id) {
        const auto it = tasks_.find(id);
        if (it == tasks_.end()) {
            return;
        }
        std::function<void()> task = std::move(it->second.task);
        it->second.timer.release()->deleteLater();
        tasks_.erase(it);
        task();
    }

    TaskId lastId_ = 0;
    std::map<TaskId, Entry> tasks_;
};

} // namespace

TaskScheduler& TaskScheduler::main() {
    static EventLoopScheduler scheduler;
    return scheduler;
}

} // namespace nimbral
