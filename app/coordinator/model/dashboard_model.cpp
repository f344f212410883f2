/*
 * Defines the model's change hook and its defaults: each action closure starts as a no-op, with
 * addSchedule refusing with false, so a view calling one before the controller installs its own
 * does nothing.
 */
#include "app/coordinator/model/dashboard_model.h"

namespace nimbral {

// Every write to a Published field ends here, emitting changed() with that field's tag.
void announceChange(DashboardModel& model, DashboardField field) {
    emit model.changed(field);
}

DashboardModel::DashboardModel(QObject* parent)
    : QObject(parent), saveAlerts([](const AirAlertSettings&) {}), checkUpdates([] {}),
      setAutomaticUpdates([](bool) {}), settings([] {}),
      setConnectionPreference([](ConnectionPreference) {}), savePreset([](const QString&) {}),
      applyPreset([](const ControlPreset&) {}), deletePreset([](const Uuid&) {}),
      addSchedule([](const WeeklySchedule&) { return false; }),
      toggleSchedule([](const Uuid&, bool) {}), removeSchedule([](const Uuid&) {}),
      clearHistory([] {}), exportHistory([] {}), submit([](const ControlRequest&) {}),
      select([](const QString&) {}),
      send([](const QString&, std::optional<bool>, std::optional<std::int64_t>) {}), pair([] {}),
      connectDevice([] {}), refresh([] {}), systemControls([] {}), mcp([] {}), privacy([] {}),
      forget([] {}), login([](bool) {}) {}

// has_value() is checked first, so an absent snapshot reads as not ready instead of being
// dereferenced.
bool DashboardModel::controlsReady() const {
    return snapshot().has_value() && !snapshot()->stale();
}

} // namespace nimbral
