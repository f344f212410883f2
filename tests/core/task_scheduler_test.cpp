/*
 * Exercises TaskScheduler::main(), which runs functions from the Qt event loop after a delay in
 * seconds, and checks ordering, cancellation and what happens at shutdown. runEventsUntil drives
 * QCoreApplication::processEvents until a condition holds or the deadline passes. The last test
 * runs a separate probe program, whose path comes from the NIMBRAL_TASK_SCHEDULER_PROBE macro. It
 * splits the probe's output into lines and compares them stretch by stretch, without regard to
 * order inside a stretch.
 */
#include "core/util/task_scheduler.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace nimbral {
namespace {

// Turns the event loop until `done` holds or ten seconds pass.
template <typename Predicate> bool runEventsUntil(Predicate done) {
    QDeadlineTimer deadline(10'000);
    while (!done() && !deadline.hasExpired()) {
        // Each call handles pending events for at most 10 ms, so done and the deadline are checked
        // often.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    // Checks again, so the result matches the final state even when the deadline ran out on the
    // same turn.
    return done();
}

TEST(MainTaskScheduler, RunsTasksInDueOrderAndNeverFromInsideSchedule) {
    TaskScheduler& scheduler = TaskScheduler::main();
    std::vector<std::string> ran;
    scheduler.schedule(0.05, [&] { ran.push_back("later"); });
    scheduler.schedule(0.0, [&] { ran.push_back("now"); });
    scheduler.schedule(-1.0, [&] { ran.push_back("negative"); });
    // Nothing runs inside schedule itself, even with a zero or negative delay.
    EXPECT_TRUE(ran.empty());
    ASSERT_TRUE(runEventsUntil([&] { return ran.size() == 3; }));
    // Only the 0.05 s task's place is checked; "now" and "negative" are due at once, and their
    // relative order is not tested.
    EXPECT_EQ(ran.back(), "later");
}

TEST(MainTaskScheduler, CancelForgetsPendingTasksAndIsHarmlessAfterwards) {
    TaskScheduler& scheduler = TaskScheduler::main();
    int ran = 0;
    // The lambda's copy of released becomes the only owner once the local is reset, so watch
    // expires only when the scheduler drops that function.
    auto released = std::make_shared<int>(0);
    std::weak_ptr<int> watch = released;
    const auto cancelled = scheduler.schedule(0.0, [&ran, released] { ++ran; });
    released.reset();
    TaskScheduler::TaskId self = 0;
    bool finished = false;
    // self is captured by reference and assigned after schedule returns; this works because a task
    // never runs from inside schedule.
    self = scheduler.schedule(0.0, [&] {
        scheduler.cancel(self); // cancelling the running task itself changes nothing
        scheduler.cancel(cancelled);
        finished = true;
    });
    EXPECT_NE(cancelled, self);
    EXPECT_NE(cancelled, 0u);
    scheduler.cancel(cancelled);
    // Cancelling destroys the stored function at once, rather than when its turn would have come.
    EXPECT_TRUE(watch.expired()) << "a cancelled task's function is released at once";
    ASSERT_TRUE(runEventsUntil([&] { return finished; }));
    // Cancelling a finished task and an arbitrary id must also do nothing.
    scheduler.cancel(self);
    scheduler.cancel(12345678);
    QCoreApplication::processEvents();
    // The task cancelled twice, once from outside and once from a running task, never ran.
    EXPECT_EQ(ran, 0);
}

// The probe prints one line per event; markers split its life into stretches within which
// the order of drops is not promised.
TEST(MainTaskSchedulerLifetime, PendingTasksAreDroppedWhileTheApplicationStillExists) {
    QProcess probe;
    probe.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    probe.start(NIMBRAL_TASK_SCHEDULER_PROBE, {});
    // The probe gets 30 seconds to finish before the test gives up.
    ASSERT_TRUE(probe.waitForFinished(30'000));
    const QStringList lines =
        QString::fromUtf8(probe.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(probe.exitStatus(), QProcess::NormalExit) << lines.join('\n').toStdString();
    EXPECT_EQ(probe.exitCode(), 0);

    const std::vector<std::vector<QString>> expected = {
        {"first turn ran", "first turn released with application",
         "cancelled released with application"},
        {"application going"},
        {"next turn released with application", "in an hour released with application",
         "cancelled while dropping released with application",
         "rescheduling released with application",
         "scheduled while dropping released with application"},
        {"application gone"},
        {"second application ran", "second application released with application",
         "second application pending released with application",
         "no application released without application"},
        {"main returns"},
        {"after main released without application"},
    };
    int at = 0;
    for (const auto& stretch : expected) {
        // Both ends are clamped to the line count, so short output yields a short stretch instead
        // of reading past the end; the mismatch is then reported with the full output.
        std::vector<QString> seen(lines.begin() + std::min<int>(at, lines.size()),
                                  lines.begin() + std::min<int>(at + stretch.size(), lines.size()));
        std::vector<QString> wanted = stretch;
        // Both sides are sorted, so only each stretch's contents count, not their order.
        std::sort(seen.begin(), seen.end());
        std::sort(wanted.begin(), wanted.end());
        EXPECT_EQ(seen, wanted) << "stretch starting at line " << at << " of:\n"
                                << lines.join('\n').toStdString();
        at += stretch.size();
    }
    // Lines beyond the last expected stretch fail here.
    EXPECT_EQ(lines.size(), at) << lines.join('\n').toStdString();
}

} // namespace
} // namespace nimbral
