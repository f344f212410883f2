#pragma once

#include "core/history/air_sample.h"
#include "core/model/air_metric.h"

#include <QString>

#include <optional>
#include <vector>

namespace nimbral {

// One point of the history chart: a saved sample's date and its reading of the charted metric.
struct ChartPoint {
    double date = 0.0; // seconds since 1970
    double value = 0.0;
    friend bool operator==(const ChartPoint&, const ChartPoint&) = default;
};

// What the chart shows as of one moment: the window from `start` to `end` (now) and the
// samples inside it that hold the metric, oldest first.
struct HistoryWindow {
    double start = 0.0;
    double end = 0.0;
    std::vector<ChartPoint> points;
};

// The history ranges of the card's picker, in its order: label and hours.
struct HistoryRange {
    const char* label;
    int hours;
};
inline constexpr HistoryRange kHistoryRanges[] = {
    {"1 hour", 1}, {"24 hours", 24}, {"7 days", 168}, {"30 days", 720}};

// The points of `samples` dated at or after now − hours and holding a reading of `metric`,
// in one pass over the list; the window has no upper bound besides now.
HistoryWindow historyWindow(const std::vector<AirSample>& samples, AirMetric metric, int hours,
                            double now);

// The point nearest to `date`; of two equally near, the older. None without points.
std::optional<ChartPoint> nearestCandidate(const std::vector<ChartPoint>& points, double date);

// The candidate when it lies at most 300 s before or after `inspectedDate`.
std::optional<ChartPoint> nearestSample(const ChartPoint& candidate, double inspectedDate);

// The line under the chart: the inspected sample as "<date> · <value> <unit>" in the user's
// locale, or the hint when nothing is inspected, or the notice that nothing is near.
QString inspectionLine(AirMetric metric, std::optional<double> inspectedDate,
                       const std::optional<ChartPoint>& inspected);

} // namespace nimbral
