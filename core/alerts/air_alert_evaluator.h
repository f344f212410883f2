#pragma once

#include "core/alerts/air_alert.h"
#include "core/alerts/air_alert_settings.h"

#include <QList>
#include <QMap>
#include <QString>

#include <optional>

namespace nimbral {

class Calendar;
struct DeviceSnapshot;

// Decides, from each purifier's successive snapshots, when an air alert is due: PM2.5 at or
// above the threshold for the chosen minutes (at most once an hour per purifier), or a HEPA
// or carbon filter at or below the chosen life (at most once a day per filter). Quiet hours
// hold alerts back without ending a run. Only `lastSent` is meant to outlive the process.
class AirAlertEvaluator {
public:
    // Seconds: an observation counts only while now minus it lies in 0...90; a longer gap
    // between two high readings restarts the run.
    static constexpr double kFreshness = 90.0;
    static constexpr double kGapLimit = 90.0;
    static constexpr double kParticleRepeat = 3600.0;
    static constexpr double kFilterRepeat = 86'400.0;

    // When each alert key was last returned (wall-clock seconds since 1970).
    const QMap<QString, double>& lastSent() const { return lastSent_; }
    void setLastSent(QMap<QString, double> lastSent) { lastSent_ = std::move(lastSent); }

    // Judges one purifier's snapshot; returns the alerts due, PM2.5 first, then HEPA, then
    // carbon. `calendar` gives the local hour for quiet hours.
    QList<AirAlert> evaluate(const DeviceSnapshot& snapshot, const AirAlertSettings& settings,
                             double now, const Calendar& calendar);

private:
    std::optional<AirAlert> particleAlert(const DeviceSnapshot& snapshot,
                                          const AirAlertSettings& settings, double now, bool quiet);
    bool sentWithin(const QString& key, double now, double interval) const;

    QMap<QString, double> aboveSince_;  // start of each purifier's run of high readings
    QMap<QString, double> lastReading_; // latest high reading taken into account
    std::optional<AirAlertSettings> previousSettings_;
    QMap<QString, double> lastSent_;
};

} // namespace nimbral
