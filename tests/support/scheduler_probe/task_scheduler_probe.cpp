// Drives the main-thread scheduler across two application objects and past the end of
// `main`, printing one line per event, so that a test can check from outside the process
// when each task ran or was dropped.
#include "core/util/task_scheduler.h"

#include <QCoreApplication>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <utility>

namespace {

using nimbral::TaskScheduler;

void say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

// Owned by a task's function: reports when that function is destroyed and whether the
// application object still existed then.
class Witness {
public:
    explicit Witness(std::string name, std::function<void()> onRelease = {})
        : name_(std::move(name)), onRelease_(std::move(onRelease)) {}
    ~Witness() {
        say(name_ + (QCoreApplication::instance() != nullptr ? " released with application"
                                                             : " released without application"));
        if (onRelease_) {
            onRelease_();
        }
    }
    Witness(const Witness&) = delete;
    Witness& operator=(const Witness&) = delete;

private:
    std::string name_;
    std::function<void()> onRelease_;
};

TaskScheduler::TaskId scheduleWitnessed(double delay, const std::string& name,
                                        std::function<void()> onRelease = {}) {
    auto witness = std::make_shared<Witness>(name, std::move(onRelease));
    return TaskScheduler::main().schedule(delay, [witness, name] { say(name + " ran"); });
}

// Touches the scheduler from static destruction, after `main` has returned.
struct LateUser {
    ~LateUser() {
        TaskScheduler::main().cancel(1);
        scheduleWitnessed(0.0, "after main");
    }
};
LateUser lateUser;

} // namespace

int main(int argc, char** argv) {
    {
        QCoreApplication app(argc, argv);
        scheduleWitnessed(0.0, "first turn");
        QCoreApplication::processEvents();

        scheduleWitnessed(0.0, "next turn");
        scheduleWitnessed(3600.0, "in an hour");
        const auto cancelledLate = scheduleWitnessed(3600.0, "cancelled while dropping");
        // Its captures schedule and cancel while the pending tasks are being dropped.
        scheduleWitnessed(3600.0, "rescheduling", [cancelledLate] {
            TaskScheduler::main().cancel(cancelledLate);
            scheduleWitnessed(0.0, "scheduled while dropping");
        });
        const auto cancelled = scheduleWitnessed(0.0, "cancelled");
        TaskScheduler::main().cancel(cancelled);
        say("application going");
    }
    say("application gone");
    {
        QCoreApplication app(argc, argv);
        scheduleWitnessed(0.0, "second application");
        TaskScheduler::main().schedule(0.01, [] { QCoreApplication::quit(); });
        QCoreApplication::exec();
        scheduleWitnessed(3600.0, "second application pending");
    }
    scheduleWitnessed(0.0, "no application");
    say("main returns");
    return 0;
}
