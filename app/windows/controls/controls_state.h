#pragma once

#include <QString>
#include <QStringList>

namespace nimbral {

class DashboardModel;

// What the status and controls cards show, worked out from the model alone. Every value is
// the purifier's reported state; nothing here remembers what the user pressed.
namespace controls_state {

// Reported values that mean the purifier has the control, and the ones that mean it is on.
const QStringList& supportedSwitchValues(); // "ON", "OFF", "OION", "OIOF"
const QStringList& onSwitchValues();        // "ON", "OION"

// Whether the selected snapshot's state value for `key` is one of `values`; a missing
// snapshot or key counts as "" (so: false). Staleness is not looked at.
bool stateIs(const DashboardModel& model, const QString& key, const QStringList& values);
bool supported(const DashboardModel& model, const QString& key);
bool isOn(const DashboardModel& model, const QString& key);

// Tiles and switches: fresh state, a reported key and no command waiting.
bool switchEnabled(const DashboardModel& model, const QString& key);
// Slider and "Apply": fresh state and no command waiting.
bool speedEnabled(const DashboardModel& model);
// "Set range…": also both angles reported as whole numbers.
bool rangeEnabled(const DashboardModel& model);
// "Set…": also "sltm" present in the state or the sensor data.
bool timerEnabled(const DashboardModel& model);

// The help text of a tile or switch.
QString controlHint(const DashboardModel& model, const QString& key);
// A tile's caption: "—", "On" or "Off".
QString tileWord(const DashboardModel& model, const QString& key);
// The range row's text, e.g. "45° → 315° · 270° sweep"; the difference is high − low as
// reported, worked out beyond the 64-bit range.
QString rangeText(const DashboardModel& model);
// The sleep timer row's text: "Unavailable", "Off" or "<n> min remaining".
QString timerText(const DashboardModel& model);
// The card's hint under the controls.
QString cardHint(const DashboardModel& model);

// The status card's word and caption.
QString statusWord(const DashboardModel& model);
QString statusCaption(const DashboardModel& model);

} // namespace controls_state
} // namespace nimbral
