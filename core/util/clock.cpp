/*
 * Provides the system clock and a process-wide slot for a replacement clock. current() reads the
 * slot atomically and falls back to the system clock while the slot is null. ScopedClock swaps
 * clocks in and out through exchange().
 */
#include "core/util/clock.h"

#include <atomic>
#include <chrono>

#include <time.h>

namespace nimbral {
namespace {

class SystemClock final : public Clock {
public:
    double wallNow() const override {
        using namespace std::chrono;
        // Since C++20, system_clock counts Unix time, so this is seconds since 1970 with a
        // fraction.
        return duration<double>(system_clock::now().time_since_epoch()).count();
    }
    double monotonicNow() const override {
        using namespace std::chrono;
        return duration<double>(steady_clock::now().time_since_epoch()).count();
    }
    double boottimeNow() const override {
        timespec now{};
        // CLOCK_BOOTTIME exists on every Linux the app supports; it cannot fail here.
        clock_gettime(CLOCK_BOOTTIME, &now);
        return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
    }
};

const SystemClock systemClock;
// Null means no clock is installed.
std::atomic<const Clock*> installed{nullptr};

} // namespace

const Clock& Clock::system() {
    return systemClock;
}

const Clock& Clock::current() {
    const Clock* clock = installed.load(std::memory_order_acquire);
    return clock ? *clock : systemClock;
}

const Clock* Clock::exchange(const Clock* clock) {
    // Returns the clock it replaced so that ScopedClock can put it back; nested scopes restore in
    // reverse order.
    return installed.exchange(clock, std::memory_order_acq_rel);
}

} // namespace nimbral
