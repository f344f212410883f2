/*
 * Finds which control kinds need a reload. For each tracked kind it builds the list of values that
 * every purifier's control shows, then compares that list with the one kept from the previous
 * call. Snapshots are ordered by id first, so the same purifiers in a different input order
 * compare equal. A purifier counts as available only while its snapshot is fresh and carries both
 * switch keys. Sensor readings also disappear once the sensors go stale.
 */
#include "core/tracking/control_invalidation.h"

#include "core/tracking/control_kinds.h"
#include "core/util/clock.h"
#include "core/util/numbers.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace nimbral {
namespace {

const QString kPower = QLatin1String(control_kinds::kPower);
const QString kAuto = QLatin1String(control_kinds::kAuto);
const QString kPm25 = QLatin1String(control_kinds::kPm25);
const QString kHumidity = QLatin1String(control_kinds::kHumidity);

std::optional<QString> switchReading(const QMap<QString, QString>& state, const char* key) {
    const auto it = state.constFind(QString::fromLatin1(key));
    if (it == state.constEnd()) {
        return std::nullopt;
    }
    // Any text but "ON", including an empty one, reads as "false"; only a missing key gives no
    // reading.
    return it.value() == QLatin1String("ON") ? QStringLiteral("true") : QStringLiteral("false");
}

std::optional<QString> sensorReading(const DeviceSnapshot& snapshot,
                                     std::initializer_list<const char*> keys, double now) {
    // Stale sensors show no reading at all rather than the last one.
    if (snapshot.sensorsStaleAt(now)) {
        return std::nullopt;
    }
    for (const char* key : keys) {
        const auto it = snapshot.sensors.constFind(QString::fromLatin1(key));
        if (it == snapshot.sensors.constEnd()) {
            continue;
        }
        // For PM2.5 "p25r" is tried before "pm25"; a key whose text does not parse as a number is
        // skipped in favour of the next.
        const std::optional<double> number = parseNumber(it.value());
        if (!number) {
            continue;
        }
        // The first key that parses decides, even when its number is unusable.
        if (!std::isfinite(*number) || *number < 0.0) {
            return std::nullopt;
        }
        return QString::fromStdString(formatG(*number));
    }
    return std::nullopt;
}

} // namespace

const QStringList& ControlInvalidation::kinds() {
    static const QStringList list{kPower, kAuto, kPm25, kHumidity};
    return list;
}

ControlInvalidation::Value ControlInvalidation::valueOf(const DeviceSnapshot& snapshot,
                                                        const QString& kind, double now) {
    Value value;
    value.id = snapshot.id;
    value.name = snapshot.name;
    // Availability is the same for every kind; it does not depend on the reading asked for.
    value.available = !snapshot.staleAt(now) && snapshot.state.contains(QStringLiteral("fpwr")) &&
                      snapshot.state.contains(QStringLiteral("auto"));
    if (kind == kPower) {
        value.reading = switchReading(snapshot.state, "fpwr");
    } else if (kind == kAuto) {
        value.reading = switchReading(snapshot.state, "auto");
    } else if (kind == kPm25) {
        value.reading = sensorReading(snapshot, {"p25r", "pm25"}, now);
    } else if (kind == kHumidity) {
        value.reading = sensorReading(snapshot, {"hact"}, now);
    }
    return value;
}

QStringList ControlInvalidation::changedKinds(const QList<DeviceSnapshot>& snapshots) {
    // One instant serves every value of this call, so all kinds judge staleness at the same
    // moment.
    const double now = wallNow();
    QList<const DeviceSnapshot*> sorted;
    sorted.reserve(snapshots.size());
    for (const DeviceSnapshot& snapshot : snapshots) {
        sorted.append(&snapshot);
    }
    // A stable sort keeps snapshots with equal ids in their input order, so even duplicate ids
    // compare the same way from call to call.
    std::stable_sort(
        sorted.begin(), sorted.end(),
        [](const DeviceSnapshot* a, const DeviceSnapshot* b) { return a->id < b->id; });

    QMap<QString, QList<Value>> current;
    QStringList changed;
    for (const QString& kind : kinds()) {
        QList<Value> values;
        values.reserve(sorted.size());
        for (const DeviceSnapshot* snapshot : sorted) {
            values.append(valueOf(*snapshot, kind, now));
        }
        const auto before = previous_.constFind(kind);
        // A kind missing from previous_, as on the first call, counts as changed. Values compare
        // field by field, so a rename, or a purifier appearing or disappearing, changes every kind
        // at once.
        if (before == previous_.constEnd() || before.value() != values) {
            changed.append(kind);
        }
        current.insert(kind, std::move(values));
    }
    // Every tracked kind is stored on each call, so the whole map can simply replace the old one.
    previous_ = std::move(current);
    // Sorting by name gives auto, humidity, pm25, power, which is not the order of kinds().
    std::sort(changed.begin(), changed.end());
    return changed;
}

} // namespace nimbral
