/*
 * Checks that ControlRefreshQueue gathers the kinds passed to enqueue into one batch and hands the
 * batch to its reload callback once. The hand-off comes a delay after the latest non-empty
 * enqueue, but no later than a bound counted from the batch's first enqueue. The fixture wires the
 * callback to record the fake-clock seconds since start together with the kinds, and runUntil
 * drives the ManualScheduler so that due tasks run at exact offsets. Each test then compares the
 * recorded (time, kinds) pairs. The expected batches are sorted and free of duplicates, flush
 * delivers early and ends the batch, and destroying the queue drops it. A last test runs the queue
 * on the real Qt event loop.
 */
#include "tests/support/fake_clock.h"
#include "tests/support/manual_scheduler.h"

#include "core/tracking/control_refresh_queue.h"

#include <QElapsedTimer>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace nimbral {
namespace {

// These names sort as auto, pm25, power, which is the order the expected batches list them in.
const QString kPower = QStringLiteral("nimbral.power");
const QString kAuto = QStringLiteral("nimbral.auto");
const QString kPm25 = QStringLiteral("nimbral.pm25");

using Reloads = std::vector<std::pair<double, QStringList>>;

class ControlRefreshQueueTest : public ::testing::Test {
protected:
    // The callback stamps each batch with elapsed(), so an expectation can name the exact second a
    // reload ran.
    std::unique_ptr<ControlRefreshQueue> makeQueue(double delay, double maximumDelay) {
        return std::make_unique<ControlRefreshQueue>(
            delay, maximumDelay,
            [this](const QStringList& kinds) { reloads.emplace_back(elapsed(), kinds); },
            scheduler);
    }
    double elapsed() const { return fake.clock.monotonicNow() - start; }
    // Moves the fake monotonic clock to `offset` seconds after the start, running what falls due.
    void runUntil(double offset) { scheduler.advance(offset - elapsed()); }

    test::InstalledFakeClock fake;
    // Members initialise in declaration order, so fake must stay above start and scheduler, which
    // both read its clock.
    const double start = fake.clock.monotonicNow();
    test::ManualScheduler scheduler{fake.clock};
    Reloads reloads;
};

// First part: a single enqueue at 0 with a 1 s delay is delivered at 1.0.
TEST_F(ControlRefreshQueueTest, ReloadsADelayAfterTheLastEnqueueButNoLaterThanTheMaximum) {
    auto queue = makeQueue(1.0, 2.0);
    queue->enqueue({kPower});
    runUntil(5.0);
    EXPECT_EQ(reloads, (Reloads{{1.0, {kPower}}}));

    // A burst 0, 0.5 and 1.2 s into a batch: the bound of 2 s comes before 1.2 + 1.
    reloads.clear();
    // The batch starts long after the first reload ended, so its bound counts from 10, not from 0.
    const double batch = 10.0;
    runUntil(batch);
    // Repeats inside one enqueue, and across enqueues, end up as one entry in the delivered batch.
    queue->enqueue({kPower, kPower});
    runUntil(batch + 0.5);
    queue->enqueue({kPm25});
    runUntil(batch + 1.2);
    // Without the bound, this enqueue would move the reload to 11.2; the 2 s bound from 10
    // delivers it at 12.
    queue->enqueue({kAuto, kPower});
    runUntil(batch + 5.0);
    EXPECT_EQ(reloads, (Reloads{{batch + 2.0, {kAuto, kPm25, kPower}}}));
}

// An empty enqueue schedules nothing on an idle queue, and at 0.9 it does not push the pending
// reload to 1.9.
TEST_F(ControlRefreshQueueTest, EmptyEnqueueNeitherSchedulesNorDelays) {
    auto queue = makeQueue(1.0, 2.0);
    queue->enqueue({});
    EXPECT_EQ(scheduler.scheduledCount(), 0u);
    queue->enqueue({kAuto});
    runUntil(0.9);
    queue->enqueue({});
    runUntil(5.0);
    EXPECT_EQ(reloads, (Reloads{{1.0, {kAuto}}}));
}

TEST_F(ControlRefreshQueueTest, FlushDeliversAtOnceAndCancelsTheScheduledReload) {
    auto queue = makeQueue(1.0, 2.0);
    // Flushing with nothing pending calls no callback.
    queue->flush();
    EXPECT_TRUE(reloads.empty());

    queue->enqueue({kPm25, kAuto});
    runUntil(0.5);
    // The batch is delivered at 0.5 instead of 1.0, and its scheduled task is removed.
    queue->flush();
    EXPECT_EQ(scheduler.scheduledCount(), 0u);
    runUntil(5.0);
    EXPECT_EQ(reloads, (Reloads{{0.5, {kAuto, kPm25}}}));

    // The flush ended the batch: the next enqueue fixes a new bound.
    reloads.clear();
    // Trace: the enqueue at 5.0 sets a bound of 7.0, the one at 5.75 is due at 6.75, and the one
    // at 6.5 would be due at 7.5, so the bound delivers at 7.0.
    queue->enqueue({kPower});
    runUntil(5.75);
    queue->enqueue({kPower});
    runUntil(6.5);
    queue->enqueue({kAuto});
    runUntil(10.0);
    EXPECT_EQ(reloads, (Reloads{{7.0, {kAuto, kPower}}}));
}

// With a bound of 0.5 below the 1 s delay, the reload still waits the full delay from the first
// enqueue, and the enqueue at 0.9 cannot push it past 1.0.
TEST_F(ControlRefreshQueueTest, TheBoundIsNeverShorterThanTheDelay) {
    auto queue = makeQueue(1.0, 0.5);
    queue->enqueue({kPower});
    runUntil(0.9);
    queue->enqueue({kAuto});
    runUntil(5.0);
    EXPECT_EQ(reloads, (Reloads{{1.0, {kAuto, kPower}}}));
}

TEST_F(ControlRefreshQueueTest, DestroyingTheQueueDropsThePendingBatch) {
    auto queue = makeQueue(1.0, 2.0);
    queue->enqueue({kPower});
    // Destroying the queue removes its scheduled task, so advancing the clock afterwards calls
    // nothing.
    queue.reset();
    EXPECT_EQ(scheduler.scheduledCount(), 0u);
    runUntil(5.0);
    EXPECT_TRUE(reloads.empty());
}

// The real scheduler on the Qt event loop, with delays short enough not to slow the suite.
TEST(ControlRefreshQueueEventLoop, ReloadsOnTheEventLoopAfterTheDelay) {
    std::vector<QStringList> reloads;
    // No scheduler is passed, so the queue uses the Qt event loop; delay 0.05 s and bound 0.2 s.
    ControlRefreshQueue queue(0.05, 0.2,
                              [&](const QStringList& kinds) { reloads.push_back(kinds); });
    QElapsedTimer elapsed;
    elapsed.start();
    queue.enqueue({kPower});
    // qWaitFor turns the event loop, so the queue's timer can fire; the 20 s limit only guards
    // against a hang.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !reloads.empty(); }, 20000));
    // QElapsedTimer counts milliseconds, so 50 here is the 0.05 s delay.
    EXPECT_GE(elapsed.elapsed(), 50);
    EXPECT_EQ(reloads, (std::vector<QStringList>{{kPower}}));
}

} // namespace
} // namespace nimbral
