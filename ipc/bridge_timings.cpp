/*
 * Holds the process-wide bridge timings behind a mutex; a scoped override swaps in new values and
 * puts back whatever was in force before.
 */
#include "ipc/bridge_timings.h"

#include "core/util/clock.h"

#include <mutex>

namespace nimbral {
namespace {

std::mutex timingsMutex;
BridgeTimings timingsInForce;

BridgeTimings exchangeTimings(const BridgeTimings& timings) {
    const std::lock_guard<std::mutex> lock(timingsMutex);
    // Returning the old value lets nested scopes unwind in reverse order, each one restoring what
    // it replaced.
    const BridgeTimings previous = timingsInForce;
    timingsInForce = timings;
    return previous;
}

} // namespace

BridgeTimings BridgeTimings::current() {
    const std::lock_guard<std::mutex> lock(timingsMutex);
    return timingsInForce;
}

double BridgeTimings::now() {
    return Clock::system().monotonicNow();
}

ScopedBridgeTimings::ScopedBridgeTimings(const BridgeTimings& timings)
    : previous_(exchangeTimings(timings)) {}

ScopedBridgeTimings::~ScopedBridgeTimings() {
    exchangeTimings(previous_);
}

} // namespace nimbral
