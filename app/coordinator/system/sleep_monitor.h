#pragma once

#include <functional>

namespace nimbral {

// Tells its owner when the computer is about to sleep and when it woke. The real one
// listens to logind and holds a sleep delay, so that the owner can close its connections
// before the network goes; tests put a fake in its place.
//
// Promises every implementation keeps:
// - callbacks run on the main thread, from the event loop, never from inside a member call;
// - onSleep and onWake alternate, starting with onSleep; without a system service that
//   reports sleep there are no events at all;
// - after onSleep the computer waits (up to the system's delay limit) until readyToSleep();
// - after stop() no callback runs and nothing holds the sleep back.
class SleepMonitor {
public:
    virtual ~SleepMonitor() = default;

    std::function<void()> onSleep = [] {
    };
    std::function<void()> onWake = [] {
    };

    virtual void start() = 0;
    virtual void stop() = 0;
    // The owner's connections are down; the computer may go to sleep now.
    virtual void readyToSleep() = 0;

protected:
    SleepMonitor() = default;
    SleepMonitor(const SleepMonitor&) = delete;
    SleepMonitor& operator=(const SleepMonitor&) = delete;
};

} // namespace nimbral
