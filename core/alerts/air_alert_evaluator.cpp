/*
 * Turns one purifier's snapshot into the alerts due now, keeping per-purifier state between calls.
 * evaluate first clears every PM2.5 run when the threshold, length or particle switch changed,
 * asks particleAlert for the PM2.5 alert, then walks the HEPA and carbon rows, and finally stamps
 * each returned key in lastSent_ with `now`. particleAlert uses aboveSince_ for when the current
 * high run began and lastReading_ for the observation time last judged, so each purifier's
 * snapshots must arrive in time order. Both alert kinds check sentWithin against lastSent_ for
 * their repeat limits.
 */
#include "core/alerts/air_alert_evaluator.h"

#include "core/calendar/calendar.h"
#include "core/model/air_metric.h"
#include "core/model/device_snapshot.h"
#include "core/util/numbers.h"

#include <cmath>
#include <cstdint>
#include <string>

namespace nimbral {
namespace {

// A negative age, an observation stamped after `now`, is not fresh either.
bool fresh(double age) {
    return age >= 0.0 && age <= AirAlertEvaluator::kFreshness;
}

// The threshold as the body shows it: truncated toward zero to a whole number. A threshold
// beyond the 64-bit range or not finite (which the settings window never stores) is written
// by the C-locale fixed format instead.
QString wholeThreshold(double threshold) {
    // Example: 35.9 becomes 35 and -2.5 becomes -2; the bounds are -2^63 and 2^63, the upper one
    // excluded because it does not fit in a 64-bit integer.
    const double whole = std::trunc(threshold);
    if (whole >= -9223372036854775808.0 && whole < 9223372036854775808.0) {
        return QString::number(static_cast<std::int64_t>(whole));
    }
    return QString::fromStdString(formatFixed(whole, 0));
}

struct FilterRow {
    const char* code;
    const char* name;
};
// The order of the rows is the order in which filter alerts are appended.
constexpr FilterRow kFilters[] = {{"hflr", "HEPA"}, {"cflr", "Carbon"}};

} // namespace

// Written as a negation so that a NaN difference counts as recently sent; a `now` earlier than the
// stamp counts as within too.
bool AirAlertEvaluator::sentWithin(const QString& key, double now, double interval) const {
    const auto it = lastSent_.constFind(key);
    return it != lastSent_.constEnd() && !(now - it.value() >= interval);
}

std::optional<AirAlert> AirAlertEvaluator::particleAlert(const DeviceSnapshot& snapshot,
                                                         const AirAlertSettings& settings,
                                                         double now, bool quiet) {
    const QString& id = snapshot.id;
    std::optional<double> observed;
    // The first key present gives the observation time, so p25r wins when both exist.
    for (const char* key : {"p25r", "pm25"}) {
        const auto it = snapshot.sensorObservedAt.constFind(QString::fromLatin1(key));
        if (it != snapshot.sensorObservedAt.constEnd()) {
            observed = it.value();
            break;
        }
    }
    // metricValue may still yield no reading even when the observation is fresh.
    const std::optional<double> reading = settings.particles && observed && fresh(now - *observed)
                                              ? metricValue(AirMetric::pm25, snapshot, now)
                                              : std::nullopt;
    // The negated comparison also ends the run on a NaN reading.
    if (!reading || !(*reading >= settings.threshold)) {
        // A low, stale, missing or disabled reading ends the run.
        aboveSince_.remove(id);
        lastReading_.remove(id);
        return std::nullopt;
    }
    const double at = *observed;
    const auto last = lastReading_.constFind(id);
    // Example: high readings observed at 100 and 200 are 100 s apart, over the 90 s limit, so the
    // run restarts at 200.
    if (last != lastReading_.constEnd() && at - last.value() > kGapLimit) {
        aboveSince_.remove(id);
    }
    if (!aboveSince_.contains(id)) {
        aboveSince_.insert(id, at);
    }
    // Each reading is judged once: a snapshot without a newer observation changes nothing.
    if (last != lastReading_.constEnd() && !(at > last.value())) {
        return std::nullopt;
    }
    lastReading_.insert(id, at);
    // Measured between observation times, not up to now.
    const double run = at - aboveSince_.value(id);
    const QString key = id + QStringLiteral(":pm25");
    // Example: 10 minutes need a run of 600 s, so readings observed from 1000 to 1600 qualify. In
    // quiet hours lastReading_ is already updated, so the run goes on and can alert once they end.
    if (run < static_cast<double>(settings.sustainedMinutes) * 60.0 || quiet ||
        sentWithin(key, now, kParticleRepeat)) {
        return std::nullopt;
    }
    return AirAlert{
        key, QStringLiteral("Air reading above your threshold"),
        QStringLiteral("PM2.5 stayed at or above %1 µg/m³ for %2 minutes. Open "
                       "Nimbral to check your purifier.")
            .arg(wholeThreshold(settings.threshold), QString::number(settings.sustainedMinutes))};
}

QList<AirAlert> AirAlertEvaluator::evaluate(const DeviceSnapshot& snapshot,
                                            const AirAlertSettings& settings, double now,
                                            const Calendar& calendar) {
    // A new threshold, length or switch makes every run start over; the other settings only
    // change what may be posted.
    if (previousSettings_ && (previousSettings_->threshold != settings.threshold ||
                              previousSettings_->sustainedMinutes != settings.sustainedMinutes ||
                              previousSettings_->particles != settings.particles)) {
        aboveSince_.clear();
        lastReading_.clear();
    }
    previousSettings_ = settings;

    // Computed once, so both alert kinds use the same quiet decision.
    const bool quiet = settings.isQuiet(now, calendar);
    QList<AirAlert> alerts;
    if (std::optional<AirAlert> alert = particleAlert(snapshot, settings, now, quiet)) {
        alerts.append(*alert);
    }

    // Filter alerts need a connected purifier with fresh state; each filter's own field must also
    // be fresh below.
    if (settings.filters && snapshot.connected && snapshot.stateAt &&
        fresh(now - *snapshot.stateAt) && !quiet) {
        for (const FilterRow& row : kFilters) {
            const QString code = QString::fromLatin1(row.code);
            const auto at = snapshot.stateObservedAt.constFind(code);
            if (at == snapshot.stateObservedAt.constEnd() || !fresh(now - at.value())) {
                continue;
            }
            const auto value = snapshot.state.constFind(code);
            if (value == snapshot.state.constEnd()) {
                continue;
            }
            const std::optional<std::int64_t> percent = parseWholeInteger(value.value());
            // Example: with filterPercent 10, a reported 10 alerts and 11 does not; unparsable
            // values are skipped.
            if (!percent || *percent < 0 || *percent > settings.filterPercent) {
                continue;
            }
            const QString key = snapshot.id + QLatin1Char(':') + code;
            if (sentWithin(key, now, kFilterRepeat)) {
                continue;
            }
            alerts.append(
                AirAlert{key, QStringLiteral("Check your %1 filter").arg(QLatin1String(row.name)),
                         QStringLiteral("Your purifier reports %1% remaining filter "
                                        "life. Check MyDyson for replacement "
                                        "instructions.")
                             .arg(*percent)});
        }
    }

    // Stamped with `now`, not the observation time, so the repeat limit runs from when the alert
    // was returned.
    for (const AirAlert& alert : alerts) {
        lastSent_.insert(alert.key, now);
    }
    return alerts;
}

} // namespace nimbral
