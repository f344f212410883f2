#include "core/history/air_history.h"

#include "core/model/device_snapshot.h"
#include "core/util/json_fields.h"

#include <QJsonArray>

#include <algorithm>
#include <cmath>

namespace nimbral {

void AirHistory::record(const DeviceSnapshot& snapshot, double now) {
    if (!snapshot.connected || !snapshot.sensorsAt) {
        return;
    }
    const double at = *snapshot.sensorsAt;
    const double age = now - at;
    if (!(age >= 0.0 && age <= kFreshness)) {
        return;
    }
    if (!samples_.empty() && !(at > samples_.back().date())) {
        return;
    }
    AirValues values;
    for (AirMetric metric : kAllAirMetrics) {
        if (const std::optional<double> reading = metricValue(metric, snapshot, now)) {
            values.insert(metric, *reading);
        }
    }
    if (values.isEmpty()) {
        return;
    }
    if (!samples_.empty() && at - samples_.back().date() < kMinimumSpacing) {
        return;
    }
    samples_.push_back(AirSample(at, values));
    retain(now);
}

void AirHistory::retain(double asOf) {
    const auto dropped = [asOf](const AirSample& sample) {
        const double age = asOf - sample.date();
        // Written so that a NaN age fails the test and drops the sample.
        return !(age >= 0.0 && age <= kHorizon) || sample.values().isEmpty() ||
               !sample.values().allFinite();
    };
    std::erase_if(samples_, dropped);

    const auto earlier = [](const AirSample& a, const AirSample& b) {
        return a.date() < b.date();
    };
    // A history changed only by record() is already in order; skip the sort then.
    if (!std::is_sorted(samples_.begin(), samples_.end(), earlier)) {
        std::stable_sort(samples_.begin(), samples_.end(), earlier);
    }

    // Walk from the newest sample back, keeping every sample of the last day and, before
    // that, the first sample met in each slot, that is the newest of the slot. The list is
    // sorted, so slot numbers only fall along the walk and a slot already used can only be
    // the one used last: a single number stands in for the set of used slots. The slot is
    // the truncated quotient, held as a double, which equals the 64-bit slot for every date
    // within thirty days of a real clock and cannot overflow for any other.
    std::vector<AirSample> kept;
    kept.reserve(samples_.size());
    bool haveSlot = false;
    double lastSlot = 0.0;
    for (auto it = samples_.rbegin(); it != samples_.rend(); ++it) {
        if (asOf - it->date() <= kFullResolution) {
            kept.push_back(*it);
            continue;
        }
        const double slot = std::trunc(it->date() / kSlotLength);
        if (haveSlot && slot == lastSlot) {
            continue;
        }
        haveSlot = true;
        lastSlot = slot;
        kept.push_back(*it);
    }
    std::reverse(kept.begin(), kept.end());
    if (kept.size() > kMaximumSamples) {
        kept.erase(kept.begin(), kept.end() - static_cast<std::ptrdiff_t>(kMaximumSamples));
    }
    samples_ = std::move(kept);
}

QJsonObject AirHistory::toJson() const {
    QJsonArray samples;
    for (const AirSample& sample : samples_) {
        samples.append(sample.toJson());
    }
    QJsonObject object;
    object.insert(QStringLiteral("samples"), samples);
    return object;
}

AirHistory AirHistory::fromJson(const QJsonValue& value, const QString& what) {
    const QJsonObject object = json::toObject(value, what);
    const QJsonArray samples = json::requireArray(object, "samples");
    AirHistory history;
    history.samples_.reserve(static_cast<size_t>(samples.size()));
    const QString prefix = what + QStringLiteral(".samples");
    for (const QJsonValue& sample : samples) {
        history.samples_.push_back(AirSample::fromJson(sample, prefix));
    }
    return history;
}

} // namespace nimbral
