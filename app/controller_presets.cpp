/*
 * Saves, deletes and applies control presets, and passes schedule calls to schedules_. A saved
 * preset captures the current snapshot and is written through defaults. storePresets rolls the
 * settings back when sync fails and updates the dashboard only on success. applyPreset sends a
 * preset's requests one at a time: presetStep sends request index, and its reply callback starts
 * the next step, so the requests run in order and stop at the first error or when the selection
 * changes.
 */
#include "app/controller.h"

#include "app/controller_texts.h"
#include "app/coordinator/coordinator_log.h"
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
    // Fails when there is no snapshot, when presets are not writable, or when kMaxPresets is
    // reached; each of these, and a failed store, falls through to the same failure feedback.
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
    // Only after a successful sync does the dashboard show the new list.
    dashboard.presets = presets;
    return true;
}

void Controller::deletePreset(const Uuid& id) {
    if (!presetsWritable) {
        return;
    }
    QList<ControlPreset> kept;
    for (const ControlPreset& preset : dashboard.presets()) {
        // Every preset except the one with the matching id is kept; an unknown id rewrites the
        // same list.
        if (!(preset.id == id)) {
            kept.append(preset);
        }
    }
    // The result is ignored; on failure the dashboard keeps its old list, because storePresets
    // updates it only on success.
    storePresets(kept);
}

void Controller::applyPreset(const ControlPreset& preset) {
    const std::optional<QString> serial = currentSerial();
    // Refused unless the preset is valid, belongs to the selected purifier and no other command is
    // running; busy stays set until the last step or an error.
    if (!preset.valid() || !serial || *serial != preset.deviceID || dashboard.busy()) {
        return;
    }
    dashboard.busy = true;
    dashboard.commandOutcome = QStringLiteral("pending");
    dashboard.feedback = controller_texts::applyingPreset(preset.title);
    // The generation is captured here, and each step compares it with the current one.
    presetStep(0, selectionGeneration, preset);
}

void Controller::presetStep(qsizetype index, int generation, const ControlPreset& preset) {
    const std::optional<QString> serial = currentSerial();
    // Checked before every request and before declaring success: a three-request preset whose
    // selection changes after the first reply stops at step 1 with the selection-changed feedback.
    if (generation != selectionGeneration || !serial || *serial != preset.deviceID) {
        dashboard.busy = false;
        dashboard.commandOutcome = QStringLiteral("failure");
        dashboard.feedback = controller_texts::presetSelectionChanged();
        return;
    }
    // After the last reply the index equals the size, for example 2 for a two-request preset; an
    // empty preset succeeds at once.
    if (index == preset.requests.size()) {
        dashboard.busy = false;
        dashboard.commandOutcome = QStringLiteral("success");
        dashboard.feedback = controller_texts::presetConfirmed();
        return;
    }
    ControlRequest request = preset.requests[index];
    // The preset's deviceID replaces whatever the stored request carried, so every request goes to
    // the preset's purifier.
    request.deviceID = preset.deviceID;
    QPointer<Controller> self(this);
    // The preset is captured by value, so later steps do not depend on the dashboard's list
    // staying unchanged.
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
        // The next step starts only from this reply, which keeps the requests in order.
        self->presetStep(index + 1, generation, preset);
    });
}

bool Controller::addSchedule(const WeeklySchedule& schedule) {
    const std::optional<QString> serial = currentSerial();
    if (!serial || schedule.deviceID != *serial) {
        return false;
    }
    return schedules_->add(schedule);
}

void Controller::toggleSchedule(const Uuid& id, bool enabled) {
    schedules_->toggle(id, enabled);
}

void Controller::removeSchedule(const Uuid& id) {
    schedules_->remove(id);
}

void Controller::startScheduleTimer() {
    schedules_->start();
}

void Controller::runSchedules() {
    schedules_->runDue();
}

} // namespace nimbral
