#pragma once

#include "core/util/task_scheduler.h"
#include "tests/support/fake_clock.h"

#include <functional>
#include <map>
#include <utility>

namespace nimbral::test {

// A scheduler whose tasks run only when the test moves its fake clock forward.
class ManualScheduler final : public TaskScheduler {
public:
    explicit ManualScheduler(FakeClock& clock) : clock_(clock) {}

    TaskId schedule(double delaySeconds, std::function<void()> task) override {
        const TaskId id = ++lastId_;
        const double due = clock_.monotonicNow() + std::max(0.0, delaySeconds);
        tasks_.emplace(std::make_pair(due, id), std::move(task));
        return id;
    }

    void cancel(TaskId id) override {
        for (auto it = tasks_.begin(); it != tasks_.end(); ++it) {
            if (it->first.second == id) {
                tasks_.erase(it);
                return;
            }
        }
    }

    // Moves the clock forward by `seconds`, running each task when its time comes, in order.
    void advance(double seconds) {
        const double end = clock_.monotonicNow() + seconds;
        while (!tasks_.empty() && tasks_.begin()->first.first <= end) {
            const auto first = tasks_.begin();
            const double due = first->first.first;
            std::function<void()> task = std::move(first->second);
            tasks_.erase(first);
            if (due > clock_.monotonicNow()) {
                clock_.advance(due - clock_.monotonicNow());
            }
            task();
        }
        if (end > clock_.monotonicNow()) {
            clock_.advance(end - clock_.monotonicNow());
        }
    }

    // Runs what is due now (tasks scheduled with no delay).
    void runDue() { advance(0.0); }

    size_t scheduledCount() const { return tasks_.size(); }

private:
    FakeClock& clock_;
    TaskId lastId_ = 0;
    std::map<std::pair<double, TaskId>, std::function<void()>> tasks_;
};

} // namespace nimbral::test
