#pragma once

#include <functional>

namespace nimbral::test {

// How a wait passes the time between two looks at its condition.
enum class Waiting {
    runningEvents, // runs this thread's event loop, so that signals, replies and timers arrive
    sleeping,      // sleeps, for what other processes make true; nothing of this thread runs
};

// Looks at `done` every few milliseconds until it holds or `seconds` pass; returns whether it
// holds.
bool waitUntil(const std::function<bool()>& done, double seconds = 20,
               Waiting waiting = Waiting::runningEvents);

} // namespace nimbral::test
