#pragma once

#include <QtGlobal>

#include <functional>

namespace nimbral {

// Cancellable one-shot tasks on the main thread's event loop. Code with deadlines takes a
// scheduler so that tests can run those deadlines by moving a fake clock instead of waiting.
class TaskScheduler {
public:
    using TaskId = quint64; // never 0, so 0 can mean "nothing scheduled"

    virtual ~TaskScheduler() = default;
    // Runs `task` once on the main thread after `delaySeconds` (0 or less: on the next turn
    // of the event loop, never from inside this call).
    virtual TaskId schedule(double delaySeconds, std::function<void()> task) = 0;
    // Forgets a task that has not run yet; harmless for one that ran or was cancelled.
    virtual void cancel(TaskId id) = 0;

    // The event-loop scheduler of the main thread. Its tasks belong to the running
    // QCoreApplication: those still pending when the application object is destroyed are
    // dropped (never run, their functions destroyed) at the start of its destructor, while
    // the application still exists. With no application object, a task is dropped at once.
    // The reference stays valid for the whole process, so objects that hold it may still
    // cancel from their destructors after the application or even `main` has returned.
    static TaskScheduler& main();
};

} // namespace nimbral
