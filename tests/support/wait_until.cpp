/*
 * Checks done every 10 ms, between looks either sleeping or running a nested event loop that a
 * single-shot timer quits, until done holds or the time runs out.
 */
#include "tests/support/wait_until.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

namespace nimbral::test {

bool waitUntil(const std::function<bool()>& done, double seconds, Waiting waiting) {
    constexpr int kLookEveryMs = 10;
    QElapsedTimer waited;
    waited.start();
    while (!done()) {
        // The clock is checked only after a look that failed, so a condition that already holds
        // returns true even when seconds is zero.
        if (waited.elapsed() > seconds * 1000) {
            return false;
        }
        if (waiting == Waiting::sleeping) {
            QThread::msleep(kLookEveryMs);
            continue;
        }
        QEventLoop loop;
        QTimer::singleShot(kLookEveryMs, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

} // namespace nimbral::test
