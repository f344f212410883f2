#pragma once

#include <QElapsedTimer>

#include <algorithm>
#include <limits>

namespace nimbral::test {

// Milliseconds of the fastest of `runs` runs of `work`: on a busy machine the fastest run is
// the one least disturbed by others, which makes two such times comparable.
template <typename Work> double bestMilliseconds(int runs, Work work) {
    double best = std::numeric_limits<double>::infinity();
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        work();
        best = std::min(best, timer.nsecsElapsed() / 1e6);
    }
    return best;
}

} // namespace nimbral::test
