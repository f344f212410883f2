#include "ipc/bridge_worker_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace nimbral {
namespace {

using namespace std::chrono_literals;

// Jobs beyond the thread count wait in order; stop() runs them all before it returns and
// joins every thread, so nothing the jobs touch is used once it is back. One thread stays
// held until the last waiting job has run, so the waiting jobs run one after another on the
// other thread and the order they ran in is the order they were taken in.
TEST(BridgeWorkerPool, StopRunsWaitingJobsInOrderAndJoinsEveryThread) {
    BridgeWorkerPool pool(2, "pool-test");
    std::promise<void> first;
    std::promise<void> second;
    std::shared_future<void> firstOpen = first.get_future().share();
    std::shared_future<void> secondOpen = second.get_future().share();
    std::mutex mutex;
    std::vector<int> order;
    pool.post([firstOpen] { firstOpen.wait(); });
    pool.post([secondOpen] { secondOpen.wait(); });
    for (int i = 0; i < 5; ++i) {
        pool.post([&, i] {
            {
                const std::lock_guard lock(mutex);
                order.push_back(i);
            }
            if (i == 4) {
                first.set_value();
            }
        });
    }
    second.set_value();
    EXPECT_TRUE(pool.stop(30.0));
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_THROW(pool.post([] {}), std::system_error);
}

// waitIdle returns once every job ran and what each captured is let go, so a caller may
// count on the job's captures being gone.
TEST(BridgeWorkerPool, WaitIdleReturnsAfterTheJobsAndTheirCapturesAreGone) {
    BridgeWorkerPool pool(3, "pool-test");
    auto captured = std::make_shared<int>(0);
    std::atomic<int> ran = 0;
    for (int i = 0; i < 20; ++i) {
        pool.post([captured, &ran] {
            std::this_thread::sleep_for(1ms);
            ++ran;
        });
    }
    pool.waitIdle();
    EXPECT_EQ(ran, 20);
    EXPECT_EQ(captured.use_count(), 1);
    pool.waitIdle(); // nothing to wait for
}

// A job that outlasts the deadline is left to end on its own; stop() says so, and the job
// still ends normally afterwards.
TEST(BridgeWorkerPool, StopGivesUpOnABusyThreadAfterItsDeadline) {
    auto pool = std::make_unique<BridgeWorkerPool>(1, "pool-test");
    std::promise<void> gate;
    std::promise<void> finished;
    std::atomic<bool> started = false;
    pool->post([&, open = gate.get_future().share()] {
        started = true;
        open.wait();
        finished.set_value();
    });
    while (!started) {
        std::this_thread::yield();
    }
    const auto before = std::chrono::steady_clock::now();
    EXPECT_FALSE(pool->stop(0.2));
    EXPECT_GE(std::chrono::steady_clock::now() - before, 150ms);
    gate.set_value();
    pool.reset();
    EXPECT_EQ(finished.get_future().wait_for(10s), std::future_status::ready);
}

// takeWaiting hands over the jobs not yet started, oldest first, and the pool never runs
// them; the job in hand runs on, and waitIdle returns once it ends.
TEST(BridgeWorkerPool, TakeWaitingHandsOverTheJobsNotYetStarted) {
    BridgeWorkerPool pool(1, "pool-test");
    std::promise<void> gate;
    std::atomic<bool> started = false;
    std::atomic<int> ran = 0;
    pool.post([&, open = gate.get_future().share()] {
        started = true;
        open.wait();
    });
    for (int i = 0; i < 3; ++i) {
        pool.post([&ran, i] { ran += 10 + i; });
    }
    while (!started) {
        std::this_thread::yield();
    }
    std::vector<std::function<void()>> taken = pool.takeWaiting();
    ASSERT_EQ(taken.size(), 3U);
    EXPECT_TRUE(pool.takeWaiting().empty());
    gate.set_value();
    pool.waitIdle();
    EXPECT_EQ(ran, 0);
    for (std::size_t i = 0; i < taken.size(); ++i) {
        const int before = ran;
        taken[i]();
        EXPECT_EQ(ran - before, 10 + static_cast<int>(i)) << "job " << i;
    }
}

// The last owner of the pool may be one of its own jobs; that thread cannot join itself.
TEST(BridgeWorkerPool, CanBeDestroyedByItsOwnJob) {
    auto pool = std::make_shared<BridgeWorkerPool>(2, "pool-test");
    std::promise<void> done;
    pool->post([] {});
    pool->post([&done, owner = pool]() mutable {
        owner.reset();
        done.set_value();
    });
    pool.reset();
    EXPECT_EQ(done.get_future().wait_for(10s), std::future_status::ready);
}

} // namespace
} // namespace nimbral
