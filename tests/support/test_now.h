#pragma once

namespace nimbral::test {

// The moment the core tests take for "now": a fixed time, so that ages and dates come out
// the same on every run.
inline constexpr double kNow = 1'800'000'000.0; // a Friday, 08:00 UTC
// A day in seconds.
inline constexpr double kDay = 86'400.0;

} // namespace nimbral::test
