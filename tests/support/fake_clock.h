#pragma once

#include "core/util/clock.h"

#include <atomic>

namespace nimbral::test {

// A clock that moves only when told to. Wall and monotonic time advance together unless a
// test steps the wall clock on its own.
class FakeClock final : public Clock {
public:
    explicit FakeClock(double wall = 1'800'000'000.0, double monotonic = 1000.0)
        : wall_(wall), monotonic_(monotonic) {}

    double wallNow() const override { return wall_.load(); }
    double monotonicNow() const override { return monotonic_.load(); }

    void advance(double seconds) {
        wall_ = wall_.load() + seconds;
        monotonic_ = monotonic_.load() + seconds;
    }
    void setWall(double wall) { wall_ = wall; }
    void stepWall(double seconds) { wall_ = wall_.load() + seconds; }

private:
    std::atomic<double> wall_;
    std::atomic<double> monotonic_;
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
