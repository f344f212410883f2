#pragma once

#include "app/coordinator/history/history_queue.h"
#include "core/history/air_history.h"
#include "core/history/air_history_store.h"

#include <cstdint>
#include <QObject>
#include <QString>

#include <optional>
#include <vector>

namespace nimbral {

class DeviceManager;

// Every purifier's air history, kept as the purifiers report and written to the history
// file in the background. It follows a device manager: a session's report records that
// purifier's snapshot, any other notice of the manager records every session and thins
// every history (those of purifiers no longer paired too, until they are empty). Saves are
// gathered into one per turn of the event loop, and only once saving() was turned on (the
// launch's pairing is in: until then nothing was recorded that needs writing). Histories
// that outgrow the file's cap lose their oldest samples on saving (HistoryTrim), here too.
//
// The file is read on the history worker while the launch goes on; whatever needs the
// histories first waits for that read. Main thread only.
class HistoryRecorder final : public QObject {
    Q_OBJECT

public:
    using Histories = HistoryQueue::Histories;

    // Reads and writes the history file of the folder `dataDirectory`.
    explicit HistoryRecorder(const QString& dataDirectory, QObject* parent = nullptr);
    // Lets the queued file jobs finish.
    ~HistoryRecorder() override;

    // Records what `manager`, which must outlive this object, reports from now on.
    void follow(const DeviceManager& manager);
    // Starts the read of the file; whatever needs the histories waits for it (join).
    void load();
    // Waits for the read that load() started and takes its result, unless it was taken.
    void join();
    // True from load() until the file's content is in.
    bool loading() const { return loading_; }
    // Whether the sessions' saves are queued (off until the launch's pairing is in).
    void setSaving(bool saving) { saving_ = saving; }

    const Histories& histories() const { return histories_; }
    // The samples of one purifier, oldest first; none when it has no history.
    std::vector<AirSample> samples(const QString& serial) const;
    // False when the file was unreadable at launch; nothing is written until clear().
    bool writable() const { return writable_; }
    // The histories as last written to the file, or as read from it at launch; none before
    // the first write when the file held no history.
    const std::optional<Histories>& saved() const { return saved_; }

    // Queues a save of the histories unless they are what the file holds; `force` saves
    // even then (clearing).
    void persist(bool force);
    // Empties every history and writes the empty file, also over an unreadable one.
    void clear();
    // Deletes the file after every write queued so far, and forgets the histories when it
    // is gone; false, with everything kept, when it could not be deleted.
    bool removeNow();
    // Blocks until every file job queued so far has finished.
    void waitForIdle();
    // The file's store (for its stale temporary files).
    const AirHistoryStore& store() const { return store_; }

signals:
    // The file could not be read at launch (the worker logged why).
    void unreadable();
    // A save failed; the next one is tried later.
    void notSaved();

private:
    void loaded(const std::optional<Histories>& histories);
    void recordOne(const DeviceManager& manager, const QString& serial);
    void recordAll(const DeviceManager& manager);
    void persistLater();
    // The outcome of a save of `sent`: the copy written, or none when it failed.
    void saveDone(const Histories& sent, const std::optional<Histories>& written);

    AirHistoryStore store_;
    Histories histories_;
    std::optional<Histories> saved_;
    bool writable_ = true;
    bool loading_ = false;
    bool saving_ = false;
    bool persistPending_ = false;
    // Counts the file's removals and clearings: the outcome of a write queued before one of
    // them tells nothing of the file any more, and is dropped.
    std::uint64_t fileTurn_ = 0;
    // Every write and removal of the file, one at a time, in order, on one worker.
    std::unique_ptr<HistoryQueue> queue_;
};

} // namespace nimbral
