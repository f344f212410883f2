#include "tests/support/fake_clock.h"

#include "core/tracking/control_refresh_queue.h"

#include <QElapsedTimer>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace nimbral {
namespace {

// A timer that fires only when the test says so, and tells when its task would run.
class HandTimer final : public OneShotTimer {
public:
    struct Shared {
        std::function<void()> task;
        std::optional<double> dueAt; // on the fake monotonic clock
        int starts = 0;
    };
    HandTimer(std::shared_ptr<Shared> shared, const test::FakeClock& clock)
        : shared_(std::move(shared)), clock_(clock) {}
    ~HandTimer() override { cancel(); }

    void start(double seconds, std::function<void()> task) override {
        shared_->task = std::move(task);
        shared_->dueAt = clock_.monotonicNow() + seconds;
        ++shared_->starts;
    }
    void cancel() override {
        shared_->task = nullptr;
        shared_->dueAt.reset();
    }

private:
    std::shared_ptr<Shared> shared_;
    const test::FakeClock& clock_;
};

class ControlRefreshQueueTest : public ::testing::Test {
protected:
    std::unique_ptr<ControlRefreshQueue> makeQueue(double delay, double maximumDelay) {
        return std::make_unique<ControlRefreshQueue>(
            delay, maximumDelay, [this](const QStringList& kinds) { reloads.push_back(kinds); },
            std::make_unique<HandTimer>(timer, fake.clock));
    }
    double at(double offset) const { return start + offset; }
    // Moves the fake clock to `offset` seconds after the start, firing the timer if it is due
    // on the way, as the event loop would.
    void runUntil(double offset) {
        if (timer->dueAt && *timer->dueAt <= at(offset)) {
            fake.clock.advance(*timer->dueAt - fake.clock.monotonicNow());
            std::function<void()> task = std::exchange(timer->task, nullptr);
            timer->dueAt.reset();
            task();
        }
        fake.clock.advance(at(offset) - fake.clock.monotonicNow());
    }

    test::InstalledFakeClock fake;
    const double start = fake.clock.monotonicNow();
    std::shared_ptr<HandTimer::Shared> timer = std::make_shared<HandTimer::Shared>();
    std::vector<QStringList> reloads;
};

const QString kPower = QStringLiteral("nimbral.power");
const QString kAuto = QStringLiteral("nimbral.auto");
const QString kPm25 = QStringLiteral("nimbral.pm25");

TEST_F(ControlRefreshQueueTest, ReloadsADelayAfterTheLastEnqueueButNoLaterThanTheMaximum) {
    auto queue = makeQueue(1.0, 2.0);
    queue->enqueue({kPower});
    EXPECT_EQ(timer->dueAt, at(1.0));
    runUntil(1.5);
    EXPECT_EQ(reloads, (std::vector<QStringList>{{kPower}}));

    // A burst: 0, 0.5 and 1.2 s into the batch; the bound of 2 s wins over 1.2 + 1.
    reloads.clear();
    const double batch = 10.0;
    runUntil(batch);
    queue->enqueue({kPower, kPower});
    runUntil(batch + 0.5);
    queue->enqueue({kPm25});
    runUntil(batch + 1.2);
    queue->enqueue({kAuto, kPower});
    EXPECT_EQ(timer->dueAt, at(batch + 2.0));
    runUntil(batch + 1.99);
    EXPECT_TRUE(reloads.empty());
    runUntil(batch + 5.0);
    EXPECT_EQ(reloads, (std::vector<QStringList>{{kAuto, kPm25, kPower}}));
}

TEST_F(ControlRefreshQueueTest, EmptyEnqueueNeitherSchedulesNorDelays) {
    auto queue = makeQueue(1.0, 2.0);
    queue->enqueue({});
    EXPECT_EQ(timer->starts, 0);
    queue->enqueue({kAuto});
    runUntil(0.9);
    queue->enqueue({});
    EXPECT_EQ(timer->dueAt, at(1.0));
    EXPECT_EQ(timer->starts, 1);
}

TEST_F(ControlRefreshQueueTest, FlushDeliversAtOnceAndCancelsTheScheduledReload) {
    auto queue = makeQueue(1.0, 2.0);
    queue->flush();
    EXPECT_TRUE(reloads.empty());

    queue->enqueue({kPm25, kAuto});
    queue->flush();
    EXPECT_EQ(reloads, (std::vector<QStringList>{{kAuto, kPm25}}));
    EXPECT_FALSE(timer->dueAt);
    runUntil(5.0);
    EXPECT_EQ(reloads.size(), 1u);

    // The flush ended the batch: the next enqueue fixes a new bound.
    queue->enqueue({kPower});
    EXPECT_EQ(timer->dueAt, at(6.0));
}

TEST_F(ControlRefreshQueueTest, TheBoundIsNeverShorterThanTheDelay) {
    auto queue = makeQueue(1.0, 0.5);
    queue->enqueue({kPower});
    runUntil(0.9);
    queue->enqueue({kAuto});
    EXPECT_EQ(timer->dueAt, at(1.0));
}

TEST_F(ControlRefreshQueueTest, DestroyingTheQueueDropsThePendingBatch) {
    auto queue = makeQueue(1.0, 2.0);
    queue->enqueue({kPower});
    queue.reset();
    EXPECT_FALSE(timer->task);
    EXPECT_TRUE(reloads.empty());
}

// The real timer on the Qt event loop, with delays short enough not to slow the suite.
TEST(ControlRefreshQueueEventLoop, ReloadsOnTheEventLoopAfterTheDelay) {
    std::vector<QStringList> reloads;
    ControlRefreshQueue queue(0.05, 0.2,
                              [&](const QStringList& kinds) { reloads.push_back(kinds); });
    QElapsedTimer elapsed;
    elapsed.start();
    queue.enqueue({kPower});
    EXPECT_TRUE(QTest::qWaitFor([&] { return !reloads.empty(); }, 5000));
    EXPECT_GE(elapsed.elapsed(), 50);
    EXPECT_EQ(reloads, (std::vector<QStringList>{{kPower}}));

    auto dropped = std::make_unique<ControlRefreshQueue>(
        0.01, 0.01, [&](const QStringList& kinds) { reloads.push_back(kinds); });
    dropped->enqueue({kAuto});
    dropped.reset();
    QTest::qWait(50);
    EXPECT_EQ(reloads.size(), 1u);
}

} // namespace
} // namespace nimbral
