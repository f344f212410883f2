#pragma once

namespace nimbral {

// Time seam. Wall-clock time is for dates that are stored or shown (snapshot times,
// history, schedules); monotonic time is for durations and deadlines, so that a step of
// the system clock can neither stretch nor cut them. Boot time is monotonic too but keeps
// counting while the computer is suspended: a deadline meant as a span of real time (stay
// on the cloud for five minutes) uses it, so that a suspend in between does not stretch it.
// All are seconds as doubles; wall time counts from 1970-01-01 00:00:00 UTC, monotonic and
// boot time from an arbitrary origin.
class Clock {
public:
    virtual ~Clock() = default;
    virtual double wallNow() const = 0;
    virtual double monotonicNow() const = 0;
    virtual double boottimeNow() const = 0;

    // The clock the process uses. Tests install their own with ScopedClock.
    static const Clock& current();
    static const Clock& system();

private:
    friend class ScopedClock;
    static const Clock* exchange(const Clock* clock);
};

// Installs a clock for the lifetime of this object (tests only), restoring the previous
// one afterwards.
class ScopedClock {
public:
    explicit ScopedClock(const Clock& clock) : previous_(Clock::exchange(&clock)) {}
    ~ScopedClock() { Clock::exchange(previous_); }
    ScopedClock(const ScopedClock&) = delete;
    ScopedClock& operator=(const ScopedClock&) = delete;

private:
    const Clock* previous_;
};

inline double wallNow() {
    return Clock::current().wallNow();
}
inline double monotonicNow() {
    return Clock::current().monotonicNow();
}
inline double boottimeNow() {
    return Clock::current().boottimeNow();
}

} // namespace nimbral
