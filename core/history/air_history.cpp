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

    // Samples of the last day are at the end of the sorted list and all stay. The older ones
    // are walked from the newest back, keeping the first sample met in each slot, that is the
    // newest of the slot; kept samples move up against the recent block, so the list stays
    // ascending. Slot numbers only fall along the walk, so a slot already used can only be
    // the one used last: a single number stands in for the set of used slots. The slot is
    // the truncated quotient held as a double, which equals the 64-bit slot for every date
    // within thirty days of a real clock and cannot overflow for any other.
    const auto begin = samples_.begin();
    const auto recent = std::partition_point(begin, samples_.end(), [asOf](const AirSample& s) {
        return asOf - s.date() > kFullResolution;
    });
    auto write = recent;
    bool haveSlot = false;
    double lastSlot = 0.0;
    for (auto read = recent; read != begin;) {
        --read;
        const double slot = std::trunc(read->date() / kSlotLength);
        if (haveSlot && slot == lastSlot) {
            continue;
        }
        haveSlot = true;
        lastSlot = slot;
        --write;
        if (write != read) {
            *write = *read;
        }
    }
    // Kept samples are [write, end); beyond the cap, the oldest of them go too.
    const auto kept = static_cast<size_t>(samples_.end() - write);
    const auto excess = kept > kMaximumSamples ? kept - kMaximumSamples : 0;
    samples_.erase(begin, write + static_cast<std::ptrdiff_t>(excess));
}

size_t AirHistory::dropThrough(double through) {
    return std::erase_if(samples_,
                         [through](const AirSample& sample) { return sample.date() <= through; });
}

void AirHistory::writeJson(QByteArray& out) const {
    out.append(R"({"samples":[)");
    for (size_t i = 0; i < samples_.size(); ++i) {
        if (i > 0) {
            out.append(',');
        }
        samples_[i].writeJson(out);
    }
    out.append("]}");
}

QByteArray AirHistory::toJson() const {
    QByteArray out;
    writeJson(out);
    return out;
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
