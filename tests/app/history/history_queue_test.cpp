#include "app/coordinator/history/history_queue.h"

#include "tests/support/fake_clock.h"

#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace nimbral {
namespace {

using Histories = HistoryQueue::Histories;

// A dictionary told apart from others by its one key.
Histories tagged(const char* tag) {
    return Histories{{QString::fromLatin1(tag), AirHistory()}};
}

QString tagOf(const Histories& histories) {
    return histories.isEmpty() ? QStringLiteral("{}") : histories.firstKey();
}

// The file side of the queue: records each job with the thread it ran on, fails while told
// to, and can hold the worker inside a job until the test lets it go.
class FakeDisk {
public:
    void save(const Histories& histories) { run(QStringLiteral("save ") + tagOf(histories)); }
    void remove() { run(QStringLiteral("remove")); }

    void hold() {
        const std::lock_guard lock(mutex_);
        held_ = true;
    }
    void release() {
        {
            const std::lock_guard lock(mutex_);
            held_ = false;
        }
        changed_.notify_all();
    }
    // Waits until the worker has entered `count` jobs in all.
    void waitForEntered(size_t count) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return entered_ >= count; });
    }
    void setFailing(bool failing) {
        const std::lock_guard lock(mutex_);
        failing_ = failing;
    }
    std::vector<QString> jobs() {
        const std::lock_guard lock(mutex_);
        return jobs_;
    }
    std::vector<std::thread::id> threads() {
        const std::lock_guard lock(mutex_);
        return threads_;
    }

private:
    void run(const QString& job) {
        std::unique_lock lock(mutex_);
        ++entered_;
        changed_.notify_all();
        changed_.wait(lock, [&] { return !held_; });
        jobs_.push_back(job);
        threads_.push_back(std::this_thread::get_id());
        if (failing_) {
            throw std::runtime_error("disk full");
        }
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    bool held_ = false;
    bool failing_ = false;
    size_t entered_ = 0;
    std::vector<QString> jobs_;
    std::vector<std::thread::id> threads_;
};

class HistoryQueueTest : public ::testing::Test {
protected:
    test::InstalledFakeClock time;
    FakeDisk disk;
    HistoryQueue queue{[this](const Histories& h) { disk.save(h); },
                       [this] {
                           disk.remove();
                       }};
    std::vector<QString> results; // what came back on the main thread, in order

    HistoryQueue::SaveDone saveDone(const char* name) {
        return [this, name](const std::optional<Histories>& saved) {
            EXPECT_EQ(std::this_thread::get_id(), mainThread);
            results.push_back(
                QString::fromLatin1(name) +
                (saved ? QStringLiteral(" saved ") + tagOf(*saved) : QStringLiteral(" failed")));
        };
    }
    void waitForResults(size_t count) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return results.size() >= count; }, 20'000))
            << results.size();
    }

    const std::thread::id mainThread = std::this_thread::get_id();
};

TEST_F(HistoryQueueTest, RunsJobsInOrderOnOneWorkerAndAnswersOnTheMainThread) {
    EXPECT_TRUE(queue.save(tagged("A"), false, saveDone("first")));
    disk.waitForEntered(1); // A runs, so B waits alone and is not merged into anything
    queue.remove([this](bool removed) { results.push_back(removed ? "removed" : "kept"); });
    EXPECT_TRUE(queue.save(tagged("B"), false, saveDone("second")));
    waitForResults(3);
    EXPECT_EQ(disk.jobs(), (std::vector<QString>{"save A", "remove", "save B"}));
    EXPECT_EQ(results, (std::vector<QString>{"first saved A", "removed", "second saved B"}));
    const auto threads = disk.threads();
    EXPECT_NE(threads[0], mainThread);
    EXPECT_EQ(threads[0], threads[1]);
    EXPECT_EQ(threads[1], threads[2]);
}

TEST_F(HistoryQueueTest, OnlyTheNewestCopyWaitsAndAnEqualOneIsNotQueuedAgain) {
    disk.hold();
    EXPECT_TRUE(queue.save(tagged("A"), false, saveDone("a")));
    disk.waitForEntered(1);
    EXPECT_TRUE(queue.save(tagged("B"), false, saveDone("b")));
    EXPECT_TRUE(queue.save(tagged("C"), false, saveDone("c")));
    // A render with the same dictionary as the newest queued one adds nothing.
    EXPECT_FALSE(queue.save(tagged("C"), false, saveDone("c again")));
    ASSERT_TRUE(queue.newestQueued());
    EXPECT_EQ(tagOf(*queue.newestQueued()), "C");
    // A forced save joins the queue even when equal, still as the one waiting save.
    EXPECT_TRUE(queue.save(tagged("C"), true, saveDone("forced")));
    disk.release();
    waitForResults(2);
    queue.waitForIdle();
    QCoreApplication::processEvents(); // every answer was posted before the queue fell idle
    EXPECT_EQ(disk.jobs(), (std::vector<QString>{"save A", "save C"}));
    EXPECT_EQ(results, (std::vector<QString>{"a saved A", "forced saved C"}));
}

TEST_F(HistoryQueueTest, AWaitingSaveIsNotMovedAcrossARemoval) {
    disk.hold();
    queue.save(tagged("A"), false, saveDone("a"));
    disk.waitForEntered(1);
    queue.save(tagged("B"), false, saveDone("b"));
    queue.remove([this](bool) { results.push_back("removed"); });
    queue.save(tagged("C"), false, saveDone("c"));
    // After a removal the same copy is written again.
    queue.remove([this](bool) { results.push_back("removed again"); });
    EXPECT_FALSE(queue.newestQueued());
    EXPECT_TRUE(queue.save(tagged("C"), false, saveDone("c again")));
    disk.release();
    waitForResults(6);
    EXPECT_EQ(disk.jobs(),
              (std::vector<QString>{"save A", "save B", "remove", "save C", "remove", "save C"}));
}

TEST_F(HistoryQueueTest, AFailedSaveIsRetriedOnlyThirtySecondsLaterUnlessForced) {
    disk.setFailing(true);
    queue.save(tagged("A"), false, saveDone("a"));
    waitForResults(1);
    EXPECT_EQ(results.back(), "a failed");
    EXPECT_FALSE(queue.newestQueued()); // the mark goes with the failure

    disk.setFailing(false);
    time.clock.advance(HistoryQueue::kRetryDelay - 0.5);
    EXPECT_FALSE(queue.save(tagged("A"), false, saveDone("too soon")));
    // The wall clock is no measure: stepping it does not bring the retry forward.
    time.clock.stepWall(3600.0);
    EXPECT_FALSE(queue.save(tagged("A"), false, saveDone("too soon")));
    EXPECT_TRUE(queue.save(tagged("{}"), true, saveDone("cleared")));
    waitForResults(2);
    EXPECT_EQ(results.back(), "cleared saved {}");

    // A success ends the wait at once.
    EXPECT_TRUE(queue.save(tagged("B"), false, saveDone("b")));
    waitForResults(3);

    disk.setFailing(true);
    queue.save(tagged("C"), false, saveDone("c"));
    waitForResults(4);
    time.clock.advance(HistoryQueue::kRetryDelay);
    disk.setFailing(false);
    EXPECT_TRUE(queue.save(tagged("C"), false, saveDone("retry")));
    waitForResults(5);
    EXPECT_EQ(results, (std::vector<QString>{"a failed", "cleared saved {}", "b saved B",
                                             "c failed", "retry saved C"}));
}

TEST_F(HistoryQueueTest, ARemovalNowWaitsForTheQueuedSavesAndSaysWhetherItWorked) {
    disk.hold();
    queue.save(tagged("A"), false, saveDone("a"));
    disk.waitForEntered(1);
    queue.save(tagged("B"), false, saveDone("b"));
    std::thread release([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        disk.release();
    });
    EXPECT_TRUE(queue.removeNow());
    release.join();
    EXPECT_EQ(disk.jobs(), (std::vector<QString>{"save A", "save B", "remove"}));
    EXPECT_FALSE(queue.newestQueued());
    disk.setFailing(true);
    EXPECT_FALSE(queue.removeNow());
}

// The save goes on only once the main loop has turned a few times after queuing it: a save
// run on the main thread, or one that held it up, would wait for that in vain.
TEST(HistoryQueueMainLoop, TheMainLoopTurnsWhileASaveRuns) {
    std::promise<void> turned;
    const std::shared_future<void> mainLoopTurned = turned.get_future().share();
    bool loopTurnedDuringSave = false;
    HistoryQueue queue(
        [&](const Histories&) {
            loopTurnedDuringSave =
                mainLoopTurned.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
        },
        [] {});
    int turnsSinceSave = -1;
    QTimer probe;
    probe.setInterval(1);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        if (turnsSinceSave >= 0 && ++turnsSinceSave == 5) {
            turned.set_value();
        }
    });
    probe.start();
    bool saved = false;
    queue.save(tagged("A"), true, [&](const auto& result) { saved = result.has_value(); });
    turnsSinceSave = 0;
    ASSERT_TRUE(QTest::qWaitFor([&] { return saved; }, 60'000));
    EXPECT_TRUE(loopTurnedDuringSave) << "the save held the main thread up";
}

TEST(HistoryQueueStop, DestroyingTheQueueFinishesEveryQueuedJobWithoutAnsweringIt) {
    FakeDisk disk;
    bool answered = false;
    {
        HistoryQueue queue([&](const Histories& h) { disk.save(h); }, [&] { disk.remove(); });
        disk.hold();
        queue.save(tagged("A"), false, [&](const auto&) { answered = true; });
        disk.waitForEntered(1);
        queue.remove([&](bool) { answered = true; });
        queue.save(tagged("B"), false, [&](const auto&) { answered = true; });
        disk.release();
        queue.waitForIdle();
        EXPECT_EQ(disk.jobs().size(), 3u);
        queue.save(tagged("C"), false, [&](const auto&) { answered = true; });
    }
    EXPECT_EQ(disk.jobs(), (std::vector<QString>{"save A", "remove", "save B", "save C"}));
    QCoreApplication::processEvents();
    EXPECT_FALSE(answered);
}

} // namespace
} // namespace nimbral
