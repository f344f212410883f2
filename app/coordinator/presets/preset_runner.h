#pragma once

#include "core/presets/control_preset.h"
#include "core/util/uuid.h"

#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace nimbral {

class DashboardModel;
class DeviceManager;
class UserDefaults;

// The control presets: the list as the settings file holds it, its changes, and the runs
// that send a preset's requests to the selected purifier one after the other, each once the
// previous one was confirmed. A run stops when the selection changes under it. The list, the
// busy state and the outcome line are the dashboard's. Main thread only.
class PresetRunner final : public QObject {
    Q_OBJECT

public:
    // The selected purifier, none without one, and the generation of the selection, which
    // changes with every selection change.
    struct Selection {
        std::optional<QString> serial;
        int generation = 0;
    };

    // `defaults`, `manager` and `dashboard` must outlive this object; `selection` is asked
    // before each step.
    PresetRunner(UserDefaults& defaults, DeviceManager& manager, DashboardModel& dashboard,
                 std::function<Selection()> selection, QObject* parent = nullptr);

    // Reads the stored list into the dashboard. An unreadable one is kept as stored, the
    // dashboard tells so, and saving and deleting refuse until forget().
    void load();
    // False once the stored list was unreadable.
    bool writable() const { return writable_; }

    // A preset of the selected purifier's controls as they are now; the outcome line tells
    // when it was refused (no fresh powered-on state, a bad name, the list full, not stored).
    void save(const QString& title);
    void remove(const Uuid& id);
    // Starts a run of `preset` on the selected purifier; nothing while a command is busy or
    // when the preset is of another purifier.
    void apply(const ControlPreset& preset);
    // Stores the list; false, with nothing changed, when it did not reach the settings file.
    bool store(const QList<ControlPreset>& presets);
    // The stored list is gone (forgetting every purifier): an empty list, writable again.
    void forget();

private:
    void step(qsizetype index, int generation, const ControlPreset& preset);
    void finish(const QString& outcome, const QString& feedback);

    UserDefaults& defaults_;
    DeviceManager& manager_;
    DashboardModel& dashboard_;
    std::function<Selection()> selection_;
    bool writable_ = true;
};

} // namespace nimbral
