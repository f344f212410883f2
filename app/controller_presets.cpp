#include "app/controller.h"

#include "app/controller_texts.h"
#include "app/coordinator/coordinator_log.h"
#include "core/calendar/calendar.h"
#include "core/util/clock.h"

#include <QPointer>

#include <utility>
#include <vector>

namespace nimbral {

void Controller::savePreset(const QString& title) {
    const std::optional<DeviceSnapshot>& snapshot = dashboard.snapshot();
    std::optional<ControlPreset> preset;
    if (snapshot) {
        preset = ControlPreset::capture(title, *snapshot);
    }
    QList<ControlPreset> presets = dashboard.presets();
    if (preset && presetsWritable && presets.size() < UserDefaults::kMaxPresets) {
        presets.append(*preset);
        if (storePresets(presets)) {
            return;
        }
    }
    dashboard.commandOutcome = QStringLiteral("failure");
    dashboard.feedback = controller_texts::presetNotSaved();
}

bool Controller::storePresets(const QList<ControlPreset>& presets) {
    // A list that did not reach the file would look saved now and be gone at the next start:
    // it counts as not stored, and the settings go back to what the file holds.
    const UserDefaults::StoredPresets before = defaults->controlPresets();
    defaults->setControlPresets(presets);
    if (!defaults->sync()) {
        qCWarning(lcSettings) << "The presets could not be written to the settings file";
        if (before.status == UserDefaults::StoredPresets::Status::loaded) {
            defaults->setControlPresets(before.presets);
        } else {
            defaults->removeControlPresets();
        }
        return false;
    }
    dashboard.presets = presets;
    return true;
}

void Controller::deletePreset(const Uuid& id) {
    if (!presetsWritable) {
        return;
    }
    QList<ControlPreset> kept;
    for (const ControlPreset& preset : dashboard.presets()) {
        if (!(preset.id == id)) {
            kept.append(preset);
        }
    }
    storePresets(kept);
}

void Controller::applyPreset(const ControlPreset& preset) {
    const std::optional<QString> serial = currentSerial();
    if (!preset.valid() || !serial || *serial != preset.deviceID || dashboard.busy()) {
        return;
    }
    dashboard.busy = true;
    dashboard.commandOutcome = QStringLiteral("pending");
    dashboard.feedback = controller_texts::applyingPreset(preset.title);
    presetStep(0, selectionGeneration, preset);
}

void Controller::presetStep(qsizetype index, int generation, const ControlPreset& preset) {
    const std::optional<QString> serial = currentSerial();
    if (generation != selectionGeneration || !serial || *serial != preset.deviceID) {
        dashboard.busy = false;
        dashboard.commandOutcome = QStringLiteral("failure");
        dashboard.feedback = controller_texts::presetSelectionChanged();
        return;
    }
    if (index == preset.requests.size()) {
        dashboard.busy = false;
        dashboard.commandOutcome = QStringLiteral("success");
        dashboard.feedback = controller_texts::presetConfirmed();
        return;
    }
    ControlRequest request = preset.requests[index];
    request.deviceID = preset.deviceID;
    QPointer<Controller> self(this);
    manager.handle(request, [self, index, generation, preset](const ControlReply& reply) {
        if (!self) {
            return;
        }
        if (reply.error) {
            self->dashboard.busy = false;
            self->dashboard.commandOutcome = QStringLiteral("failure");
            self->dashboard.feedback = controller_texts::presetStopped();
            return;
        }
        self->presetStep(index + 1, generation, preset);
    });
}

bool Controller::storeSchedules(const QList<WeeklySchedule>& schedules) {
    if (!dashboard.schedulesWritable) {
        return false;
    }
    try {
        scheduleStore().save(schedules);
    } catch (const std::exception& error) {
        qCWarning(lcFiles) << "The schedules could not be saved:" << error.what();
        dashboard.feedback = controller_texts::schedulesNotSaved();
        return false;
    }
    dashboard.schedules = schedules;
    return true;
}

bool Controller::addSchedule(const WeeklySchedule& schedule) {
    const std::optional<QString> serial = currentSerial();
    if (!serial || schedule.deviceID != *serial) {
        return false;
    }
    QList<WeeklySchedule> schedules = dashboard.schedules();
    schedules.append(schedule);
    return storeSchedules(schedules);
}

void Controller::toggleSchedule(const Uuid& id, bool enabled) {
    QList<WeeklySchedule> schedules = dashboard.schedules();
    for (WeeklySchedule& schedule : schedules) {
        if (schedule.id == id) {
            schedule.enabled = enabled;
            // From now on: the times it was off are not reported as missed.
            schedule.evaluatedAt = wallNow();
            storeSchedules(schedules);
            return;
        }
    }
}

void Controller::removeSchedule(const Uuid& id) {
    QList<WeeklySchedule> kept;
    for (const WeeklySchedule& schedule : dashboard.schedules()) {
        if (!(schedule.id == id)) {
            kept.append(schedule);
        }
    }
    storeSchedules(kept);
}

TaskScheduler& Controller::scheduler() const {
    return options.scheduler ? options.scheduler->get() : TaskScheduler::main();
}

void Controller::startScheduleTimer() {
    QPointer<Controller> self(this);
    scheduleTimer = scheduler().schedule(kScheduleInterval, [self] {
        if (!self) {
            return;
        }
        // The next tick is counted from this one; a machine that slept wakes to one tick,
        // not to the ones it slept through.
        self->startScheduleTimer();
        self->runSchedules();
    });
}

void Controller::runSchedules() {
    if (pairingLoading || !dashboard.schedulesWritable) {
        return;
    }
    // A fresh calendar each tick follows a change of the system's time zone.
    const Calendar calendar;
    QList<WeeklySchedule> working = dashboard.schedules();
    std::vector<std::pair<Uuid, ControlRequest>> due;
    for (WeeklySchedule& schedule : working) {
        if (std::optional<ControlRequest> request = schedule.evaluate(wallNow(), calendar)) {
            due.emplace_back(schedule.id, std::move(*request));
        }
    }
    bool changed = working.size() != dashboard.schedules().size();
    for (qsizetype i = 0; !changed && i < working.size(); ++i) {
        changed = working[i].evaluatedAt != dashboard.schedules()[i].evaluatedAt;
    }
    if (!changed && due.empty()) {
        return;
    }
    // A run is sent only once its claim is on disk, so that a crash or a failed write
    // cannot make it run twice.
    if (!storeSchedules(working) || due.empty()) {
        return;
    }
    for (auto& [id, request] : due) {
        runScheduled(request, id);
    }
}

void Controller::runScheduled(const ControlRequest& request, const Uuid& id) {
    if (request.action == QLatin1String("list_devices")) {
        scheduleOutcome(std::nullopt, id);
        return;
    }
    std::shared_ptr<DeviceSession> session =
        request.deviceID ? manager.session(*request.deviceID) : nullptr;
    if (!session) {
        scheduleOutcome(ControlError::deviceUnavailable, id);
        return;
    }
    if (request.action == QLatin1String("get_device_state") ||
        request.action == QLatin1String("get_air_quality")) {
        session->refresh();
        scheduleOutcome(std::nullopt, id);
        return;
    }
    if (!request.changes()) {
        scheduleOutcome(ControlError::invalidInput, id);
        return;
    }
    QPointer<Controller> self(this);
    session->submit(request, [self, id](const ControlReply& reply) {
        if (self) {
            self->scheduleOutcome(reply.error, id);
        }
    });
}

void Controller::scheduleOutcome(std::optional<ControlError> error, const Uuid& id) {
    QList<WeeklySchedule> schedules = dashboard.schedules();
    for (WeeklySchedule& schedule : schedules) {
        if (schedule.id == id) {
            schedule.result = error ? controller_texts::scheduleNotConfirmed()
                                    : controller_texts::scheduleConfirmed();
            storeSchedules(schedules);
            return;
        }
    }
}

} // namespace nimbral
