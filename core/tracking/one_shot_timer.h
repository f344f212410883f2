#pragma once

#include <functional>
#include <memory>

namespace nimbral {

// A cancellable one-shot task on the Qt event loop of the thread that starts it. The real
// one is a QTimer; tests put a hand-fired one in its place so they never wait for delays.
class OneShotTimer {
public:
    virtual ~OneShotTimer() = default;
    // Runs `task` once, `seconds` from now (at once when not positive), replacing any task
    // still waiting. Destroying the timer cancels the task.
    virtual void start(double seconds, std::function<void()> task) = 0;
    virtual void cancel() = 0;

    // A QTimer-backed timer, which measures its wait on the system's monotonic clock.
    static std::unique_ptr<OneShotTimer> create();
};

} // namespace nimbral
