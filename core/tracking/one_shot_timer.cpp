#include "core/tracking/one_shot_timer.h"

#include <QTimer>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace nimbral {
namespace {

class QtOneShotTimer final : public OneShotTimer {
public:
    QtOneShotTimer() {
        timer_.setSingleShot(true);
        // A coarse timer may fire up to 5 % early; a deadline must not.
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] {
            // Moved out first: the task may start the timer again.
            std::function<void()> task = std::exchange(task_, nullptr);
            if (task) {
                task();
            }
        });
    }

    void start(double seconds, std::function<void()> task) override {
        task_ = std::move(task);
        // Rounded up, so the task never runs before its time.
        const double milliseconds = std::ceil(std::max(0.0, seconds) * 1000.0);
        const double limit = static_cast<double>(std::numeric_limits<int>::max());
        timer_.start(
            static_cast<int>(std::isnan(milliseconds) ? 0.0 : std::min(milliseconds, limit)));
    }

    void cancel() override {
        timer_.stop();
        task_ = nullptr;
    }

private:
    QTimer timer_;
    std::function<void()> task_;
};

} // namespace

std::unique_ptr<OneShotTimer> OneShotTimer::create() {
    return std::make_unique<QtOneShotTimer>();
}

} // namespace nimbral
