/*
 * Keeps the control presets in step between the settings file and the dashboard, and runs one
 * preset on the selected purifier. load() reads the stored list; save() and remove() build a new
 * list and hand it to store(), which shows it on the dashboard only after it was synced. An
 * unreadable stored list clears writable_, which save() and remove() check and only forget() sets
 * again. A run starts in apply() and moves through step(): each request is sent from the reply
 * callback of the one before, and finish() clears busy.
 */
#include "app/coordinator/presets/preset_runner.h"

#include "app/coordinator/coordinator_log.h"
#include "app/coordinator/devices/device_manager.h"
#include "app/coordinator/model/dashboard_model.h"
#include "app/coordinator/presets/preset_texts.h"
#include "app/coordinator/settings/user_defaults.h"

#include <QPointer>

#include <utility>

namespace nimbral {

PresetRunner::PresetRunner(UserDefaults& defaults, DeviceManager& manager,
                           DashboardModel& dashboard, std::function<Selection()> selection,
                           QObject* parent)
    : QObject(parent), defaults_(defaults), manager_(manager), dashboard_(dashboard),
      selection_(std::move(selection)) {}

void PresetRunner::load() {
    UserDefaults::StoredPresets stored = defaults_.controlPresets();
    if (stored.status == UserDefaults::StoredPresets::Status::loaded) {
        // Only a loaded list replaces the dashboard's; an absent key leaves the dashboard list as
        // it was.
        dashboard_.presets = stored.presets;
    } else if (stored.status == UserDefaults::StoredPresets::Status::unreadable) {
        // Kept as stored: saving and deleting presets refuse until the user starts over.
        writable_ = false;
        dashboard_.feedback = preset_texts::presetsUnreadable();
    }
}

void PresetRunner::save(const QString& title) {
    const std::optional<DeviceSnapshot>& snapshot = dashboard_.snapshot();
    std::optional<ControlPreset> preset;
    if (snapshot) {
        preset = ControlPreset::capture(title, *snapshot);
    }
    QList<ControlPreset> presets = dashboard_.presets();
    // A full list refuses: with 30 presets stored, size 30 is not below kMaxPresets and the 31st
    // is not added.
    if (preset && writable_ && presets.size() < UserDefaults::kMaxPresets) {
        presets.append(*preset);
        if (store(presets)) {
            return;
        }
    }
    // Every refusal reaches this one outcome: no snapshot, not writable, list full, or a write
    // that failed.
    dashboard_.commandOutcome = QStringLiteral("failure");
    dashboard_.feedback = preset_texts::presetNotSaved();
}

bool PresetRunner::store(const QList<ControlPreset>& presets) {
    // A list that did not reach the file would look saved now and be gone at the next start:
    // it counts as not stored, and the settings go back to what the file holds.
    const UserDefaults::StoredPresets before = defaults_.controlPresets();
    defaults_.setControlPresets(presets);
    if (!defaults_.sync()) {
        qCWarning(lcSettings) << "The presets could not be written to the settings file";
        // An absent or unreadable earlier value is removed rather than restored.
        if (before.status == UserDefaults::StoredPresets::Status::loaded) {
            defaults_.setControlPresets(before.presets);
        } else {
            defaults_.removeControlPresets();
        }
        return false;
    }
    dashboard_.presets = presets;
    return true;
}

void PresetRunner::remove(const Uuid& id) {
    if (!writable_) {
        return;
    }
    QList<ControlPreset> kept;
    for (const ControlPreset& preset : dashboard_.presets()) {
        // Every preset with this id is dropped; an unknown id stores the same list again.
        if (!(preset.id == id)) {
            kept.append(preset);
        }
    }
    store(kept);
}

void PresetRunner::forget() {
    defaults_.removeControlPresets();
    dashboard_.presets = QList<ControlPreset>();
    writable_ = true;
}

void PresetRunner::apply(const ControlPreset& preset) {
    const Selection selection = selection_();
    // Refused without a selection, for another purifier's preset, or while a command is busy; the
    // outcome line is not touched then.
    if (!preset.valid() || !selection.serial || *selection.serial != preset.deviceID ||
        dashboard_.busy()) {
        return;
    }
    dashboard_.busy = true;
    dashboard_.commandOutcome = QStringLiteral("pending");
    dashboard_.feedback = preset_texts::applyingPreset(preset.title);
    // The generation read here is carried by every later step, so a selection change between
    // replies stops the run.
    step(0, selection.generation, preset);
}

void PresetRunner::finish(const QString& outcome, const QString& feedback) {
    dashboard_.busy = false;
    dashboard_.commandOutcome = outcome;
    dashboard_.feedback = feedback;
}

void PresetRunner::step(qsizetype index, int generation, const ControlPreset& preset) {
    const Selection selection = selection_();
    if (generation != selection.generation || !selection.serial ||
        *selection.serial != preset.deviceID) {
        finish(QStringLiteral("failure"), preset_texts::presetSelectionChanged());
        return;
    }
    if (index == preset.requests.size()) {
        finish(QStringLiteral("success"), preset_texts::presetConfirmed());
        return;
    }
    ControlRequest request = preset.requests[index];
    // Each request goes to the preset's purifier, whatever device the stored request names.
    request.deviceID = preset.deviceID;
    // If the runner is gone when the reply arrives, the callback does nothing and busy is never
    // cleared.
    QPointer<PresetRunner> self(this);
    manager_.handle(request, [self, index, generation, preset](const ControlReply& reply) {
        if (!self) {
            return;
        }
        if (reply.error) {
            self->finish(QStringLiteral("failure"), preset_texts::presetStopped());
            return;
        }
        // Example: a preset of three requests runs step(0), step(1), step(2), then step(3)
        // finishes with success.
        self->step(index + 1, generation, preset);
    });
}

} // namespace nimbral
