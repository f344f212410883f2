#include "app/coordinator/history/history_recorder.h"

#include "app/coordinator/devices/device_manager.h"
#include "app/coordinator/history/history_trim.h"
#include "core/util/clock.h"

#include <QPointer>

namespace nimbral {

HistoryRecorder::HistoryRecorder(const QString& dataDirectory, QObject* parent)
    : QObject(parent), store_(dataDirectory) {
    // The worker has a store of its own for the same file: a store keeps nothing but the
    // path, and the worker must not reach into the recorder.
    const AirHistoryStore store = store_;
    queue_ = std::make_unique<HistoryQueue>(
        [store](Histories& histories) { HistoryTrim::save(store, histories); },
        [store] { store.remove(); });
}

HistoryRecorder::~HistoryRecorder() {
    queue_.reset(); // lets the queued file jobs finish before the histories go
}

void HistoryRecorder::follow(const DeviceManager& manager) {
    connect(&manager, &DeviceManager::snapshotChanged, this,
            [this, &manager](const QString& serial) { recordOne(manager, serial); });
    connect(&manager, &DeviceManager::devicesChanged, this,
            [this, &manager] { recordAll(manager); });
}

void HistoryRecorder::load() {
    // A full file takes a good part of a second to parse: the worker reads it while the
    // launch goes on.
    loading_ = true;
    QPointer<HistoryRecorder> self(this);
    queue_->load([store = store_, now = wallNow()] { return store.load(now); },
                 [self](const std::optional<Histories>& histories) {
                     if (self) {
                         self->loaded(histories);
                     }
                 });
}

void HistoryRecorder::join() {
    if (loading_) {
        queue_->finishLoad();
    }
}

void HistoryRecorder::loaded(const std::optional<Histories>& histories) {
    loading_ = false;
    if (histories) {
        histories_ = *histories;
        // What the file holds needs no writing again: a launch that records nothing leaves
        // it untouched. (An empty map may stand for no file at all, which the first save
        // with something in it still creates.)
        if (!histories_.isEmpty()) {
            saved_ = histories_;
        }
    } else {
        writable_ = false;
        emit unreadable();
    }
}

std::vector<AirSample> HistoryRecorder::samples(const QString& serial) const {
    const auto history = histories_.constFind(serial);
    return history != histories_.cend() ? history->samples() : std::vector<AirSample>();
}

void HistoryRecorder::recordOne(const DeviceManager& manager, const QString& serial) {
    const std::shared_ptr<DeviceSession> session = manager.session(serial);
    if (!session) {
        return;
    }
    join();
    histories_[serial].record(session->snapshot(), wallNow());
    persistLater();
}

void HistoryRecorder::recordAll(const DeviceManager& manager) {
    // Before the file is in, a notice with nothing to record leaves the histories alone.
    if (loading_ && manager.sessions().empty()) {
        return;
    }
    join();
    const double now = wallNow();
    for (const auto& [serial, session] : manager.sessions()) {
        histories_[serial].record(session->snapshot(), now);
    }
    // Histories of purifiers no longer paired stay, thinning until they are empty.
    for (AirHistory& history : histories_) {
        history.retain(now);
    }
    persistLater();
}

void HistoryRecorder::persistLater() {
    if (!saving_ || persistPending_) {
        return;
    }
    persistPending_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (persistPending_) {
                persist(false);
            }
        },
        Qt::QueuedConnection);
}

void HistoryRecorder::persist(bool force) {
    persistPending_ = false;
    join();
    if (!writable_) {
        return;
    }
    if (!force && saved_ && *saved_ == histories_) {
        return;
    }
    // Nothing saved yet and nothing to save: the file is absent or holds no purifier, and
    // writing "{}" would only create files on a machine that has recorded nothing.
    if (!force && !saved_ && histories_.isEmpty()) {
        return;
    }
    QPointer<HistoryRecorder> self(this);
    const std::uint64_t turn = fileTurn_;
    queue_->save(histories_, force,
                 [self, turn, sent = histories_](const std::optional<Histories>& written) {
                     if (self && self->fileTurn_ == turn) {
                         self->saveDone(sent, written);
                     }
                 });
}

void HistoryRecorder::saveDone(const Histories& sent, const std::optional<Histories>& written) {
    if (!written) {
        // saved() stays as it was, so a later save retries.
        emit notSaved();
        return;
    }
    // Samples the save left out to fit the file go here too, so that the next save need not
    // trim again.
    if (const std::optional<double> through = HistoryTrim::trimmedThrough(sent, *written)) {
        HistoryTrim::dropThrough(histories_, *through);
    }
    saved_ = *written;
}

void HistoryRecorder::clear() {
    join();
    ++fileTurn_;
    histories_.clear();
    writable_ = true;
    persist(true);
}

bool HistoryRecorder::removeNow() {
    // After the launch's read, so that it brings nothing back either.
    join();
    ++fileTurn_;
    if (!queue_->removeNow()) {
        return false;
    }
    histories_.clear();
    saved_.reset();
    writable_ = true;
    return true;
}

void HistoryRecorder::waitForIdle() {
    queue_->waitForIdle();
}

} // namespace nimbral
