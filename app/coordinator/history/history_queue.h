#pragma once

#include "core/history/air_history.h"

#include <QMap>
#include <QObject>
#include <QString>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace nimbral {

// Every write and removal of the air-history file, run one at a time on one worker thread
// ("nimbral.history") in the order queued, so that the main thread never waits for the disk.
// Each job's result is handed back to the thread that owns this object through its event
// loop, in the order the jobs ran.
//
// Renders ask for a save with every purifier message, far more often than a slow or failing
// disk can take a whole file. So a save equal to the newest one queued is not queued again,
// only one save ever waits (a newer copy takes its place), and after a failure the next save
// waits kRetryDelay on the monotonic clock; a forced save (clearing) skips these two checks.
//
// The owner calls everything on its own thread. The destructor lets the queued jobs finish
// and then ends the thread; their results are then no longer handed back.
class HistoryQueue : public QObject {
    Q_OBJECT
public:
    using Histories = QMap<QString, AirHistory>;
    // Writes the whole file or throws; runs on the worker. It may leave samples out to make
    // the file fit, and leaves in its argument what it wrote.
    using SaveFunction = std::function<void(Histories&)>;
    // Deletes the file or throws; runs on the worker.
    using RemoveFunction = std::function<void()>;
    // A finished save: the copy written, or nothing when it failed.
    using SaveDone = std::function<void(const std::optional<Histories>& saved)>;
    using RemoveDone = std::function<void(bool removed)>;
    // Reads the whole file or throws; runs on the worker.
    using LoadFunction = std::function<Histories()>;
    // A finished load: the histories read, or nothing when the file could not be read.
    using LoadDone = std::function<void(const std::optional<Histories>& loaded)>;

    // Seconds after a failed save before an unforced save is queued again.
    static constexpr double kRetryDelay = 30.0;

    HistoryQueue(SaveFunction save, RemoveFunction remove, QObject* parent = nullptr);
    ~HistoryQueue() override;

    // Queues a save of `histories` unless the checks above make it pointless; returns
    // whether it was queued (or took the place of the waiting save, whose `done` is then
    // dropped: that copy is never written).
    bool save(const Histories& histories, bool force, SaveDone done);
    // Queues the removal of the file behind every job queued so far.
    void remove(RemoveDone done);
    // Removes the file once every job queued so far has finished, and returns whether it is
    // gone. Blocks the caller meanwhile; nothing can be queued behind it in that time, since
    // only the owner's thread queues.
    bool removeNow();
    // Reads the file on the worker ahead of every job queued later. `done` runs once: when
    // the result comes back through the event loop, or from finishLoad(), whichever is first.
    void load(LoadFunction load, LoadDone done);
    // Blocks until the load has run and hands its result to its `done` now, unless that has
    // happened already.
    void finishLoad();
    // Blocks until every job queued so far has finished on the worker. Results not yet
    // handed back arrive later through the event loop, if it still runs.
    void waitForIdle();

    // The copy of the newest save queued or running; none once a save has failed or a
    // removal was queued.
    const std::optional<Histories>& newestQueued() const { return newestQueued_; }

private:
    struct Job {
        bool isSave = true;
        Histories histories;
        SaveDone saveDone;
        RemoveDone removeDone;
        LoadFunction load; // set for a load
    };

    void run();
    void finished(Job job, bool ok);
    void deliverLoad();

    SaveFunction save_;
    RemoveFunction remove_;

    // Main thread only.
    std::optional<Histories> newestQueued_;
    std::optional<double> failedAt_; // monotonic seconds of the last failed save
    LoadDone loadDone_;              // the load's, until its result is handed over

    // Shared with the worker.
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<Job> waiting_;
    bool running_ = false; // a job is on the worker
    bool stopping_ = false;
    bool loadRan_ = false;
    std::optional<Histories> loaded_; // the load's result, once loadRan_

    std::thread worker_;
};

} // namespace nimbral
