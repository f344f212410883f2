/*
 * Holds the weekly schedules as the schedules file has them and runs what is due. Each change
 * (add, toggle, remove, a reply's outcome) copies the list, edits the copy and passes it to
 * save(), which writes the file first and only then replaces schedules_ and emits changed().
 * start() schedules a one-shot task that schedules the next one and then calls runDue(). runDue()
 * evaluates a copy, saves the moved evaluation times before any request is sent, and sends the due
 * requests; each reply comes back through outcome(). writable_ gates saving and running, ready_
 * gates running.
 */
#include "app/coordinator/schedules/schedule_runner.h"

#include "app/coordinator/coordinator_log.h"
#include "app/coordinator/devices/device_manager.h"
#include "app/coordinator/schedules/schedule_texts.h"
#include "core/calendar/calendar.h"
#include "core/util/clock.h"

#include <QPointer>

#include <utility>
#include <vector>

namespace nimbral {

ScheduleRunner::ScheduleRunner(DeviceManager& manager, const QString& dataDirectory,
                               TaskScheduler& scheduler, QObject* parent)
    : QObject(parent), manager_(manager), store_(dataDirectory), scheduler_(scheduler) {}

ScheduleRunner::~ScheduleRunner() {
    // Cancels a pending tick; a tick that still fires later finds the QPointer empty.
    stop();
}

bool ScheduleRunner::load() {
    try {
        schedules_ = store_.load();
        return true;
    } catch (const std::exception& error) {
        qCWarning(lcFiles) << "The schedules file could not be read:" << error.what();
        // With writable_ false, save() refuses and runDue() returns at once until removeFile()
        // succeeds.
        writable_ = false;
        return false;
    }
}

bool ScheduleRunner::save(const QList<WeeklySchedule>& schedules) {
    if (!writable_) {
        return false;
    }
    try {
        store_.save(schedules);
    } catch (const std::exception& error) {
        qCWarning(lcFiles) << "The schedules could not be saved:" << error.what();
        emit notSaved();
        return false;
    }
    // On a failed write schedules_ keeps its old list, so memory never shows what the file lacks.
    schedules_ = schedules;
    emit changed();
    return true;
}

bool ScheduleRunner::add(const WeeklySchedule& schedule) {
    QList<WeeklySchedule> schedules = schedules_;
    schedules.append(schedule);
    return save(schedules);
}

void ScheduleRunner::toggle(const Uuid& id, bool enabled) {
    QList<WeeklySchedule> schedules = schedules_;
    for (WeeklySchedule& schedule : schedules) {
        if (schedule.id == id) {
            schedule.enabled = enabled;
            // Evaluation restarts from now, so times passed while it was off are not picked up.
            schedule.evaluatedAt = wallNow();
            save(schedules);
            return;
        }
    }
}

void ScheduleRunner::remove(const Uuid& id) {
    QList<WeeklySchedule> kept;
    for (const WeeklySchedule& schedule : schedules_) {
        if (!(schedule.id == id)) {
            kept.append(schedule);
        }
    }
    // Saved even when no schedule had this id.
    save(kept);
}

bool ScheduleRunner::removeFile() {
    try {
        store_.remove();
    } catch (const std::exception& error) {
        qCWarning(lcFiles) << "The schedules file could not be removed:" << error.what();
        writable_ = false;
        return false;
    }
    schedules_.clear();
    // A deleted file is a fresh start: an empty list and writing allowed again.
    writable_ = true;
    emit changed();
    return true;
}

void ScheduleRunner::start() {
    QPointer<ScheduleRunner> self(this);
    timer_ = scheduler_.schedule(kInterval, [self] {
        if (!self) {
            return;
        }
        // The next tick is counted from this one; a machine that slept wakes to one tick,
        // not to the ones it slept through.
        self->start();
        self->runDue();
    });
}

void ScheduleRunner::stop() {
    if (timer_ != 0) {
        scheduler_.cancel(timer_);
        timer_ = 0;
    }
}

void ScheduleRunner::runDue() {
    if (!ready_ || !writable_) {
        return;
    }
    // A fresh calendar each tick follows a change of the system's time zone.
    const Calendar calendar;
    // evaluate() may change the copies it is given; schedules_ keeps the old values for the
    // comparison below.
    QList<WeeklySchedule> working = schedules_;
    std::vector<std::pair<Uuid, ControlRequest>> due;
    for (WeeklySchedule& schedule : working) {
        if (std::optional<ControlRequest> request = schedule.evaluate(wallNow(), calendar)) {
            due.emplace_back(schedule.id, std::move(*request));
        }
    }
    bool claimed = false;
    for (qsizetype i = 0; !claimed && i < working.size(); ++i) {
        // Both lists have the same length, since working is a copy of schedules_, so index i names
        // the same schedule in each.
        claimed = working[i].evaluatedAt != schedules_[i].evaluatedAt;
    }
    // Nothing moved and nothing due: no write at all.
    if (!claimed && due.empty()) {
        return;
    }
    // A moved evaluation time with nothing due is saved only; when the save fails, no request is
    // sent.
    if (!save(working) || due.empty()) {
        return;
    }
    QPointer<ScheduleRunner> self(this);
    for (auto& [id, request] : due) {
        // Each request carries its own schedule's id, so replies may arrive in any order.
        manager_.handle(request, [self, id = id](const ControlReply& reply) {
            if (self) {
                self->outcome(reply.error, id);
            }
        });
    }
}

void ScheduleRunner::outcome(std::optional<ControlError> error, const Uuid& id) {
    // A schedule removed before its reply arrived matches no id, and nothing is saved.
    QList<WeeklySchedule> schedules = schedules_;
    for (WeeklySchedule& schedule : schedules) {
        if (schedule.id == id) {
            schedule.result = error ? schedule_texts::scheduleNotConfirmed()
                                    : schedule_texts::scheduleConfirmed();
            save(schedules);
            return;
        }
    }
}

} // namespace nimbral
