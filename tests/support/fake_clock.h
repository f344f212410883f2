#pragma once

#include "core/util/clock.h"

#include <atomic>

namespace nimbral::test {

// A clock that moves only when told to. Wall, monotonic and boot time advance together
// unless a test steps the wall clock on its own or suspends the computer.
class FakeClock final : public Clock {
public:
    explicit FakeClock(double wall = 1'800'000'000.0, double monotonic = 1000.0)
        : wall_(wall), monotonic_(monotonic), boottime_(monotonic + 500.0) {}

    double wallNow() const override { return wall_.load(); }
    double monotonicNow() const override { return monotonic_.load(); }
    double boottimeNow() const override { return boottime_.load(); }

    void advance(double seconds) {
        wall_ = wall_.load() + seconds;
        monotonic_ = monotonic_.load() + seconds;
        boottime_ = boottime_.load() + seconds;
    }
    // A suspend of the computer: wall and boot time move on, monotonic time (and with it
    // every event-loop timer) stands still.
    void suspend(double seconds) {
        wall_ = wall_.load() + seconds;
        boottime_ = boottime_.load() + seconds;
    }
    void setWall(double wall) { wall_ = wall; }
    void stepWall(double seconds) { wall_ = wall_.load() + seconds; }

private:
    std::atomic<double> wall_;
    std::atomic<double> monotonic_;
    std::atomic<double> boottime_;
};

// Installs a FakeClock as the process clock for the lifetime of the fixture.
class InstalledFakeClock {
public:
    explicit InstalledFakeClock(double wall = 1'800'000'000.0) : clock(wall), scope_(clock) {}
    FakeClock clock;

private:
    ScopedClock scope_;
};

} // namespace nimbral::test
