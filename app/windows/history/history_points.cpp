/*
 * Turns saved samples into chart points and picks the one the user points at. historyWindow keeps,
 * in list order, the samples dated at or after now minus the range that hold the metric.
 * nearestCandidate then finds the point closest to a pointer date, and nearestSample accepts that
 * point only when it lies within 300 s. inspectionLine turns the result into the text under the
 * chart.
 */
#include "app/windows/history/history_points.h"

#include "app/windows/common/card_texts.h"
#include "app/windows/common/locale_text.h"

#include <cmath>

namespace nimbral {
namespace {

// How far from the inspected time a saved point still counts as the one pointed at.
constexpr double kNearEnough = 300.0;

} // namespace

HistoryWindow historyWindow(const std::vector<AirSample>& samples, AirMetric metric, int hours,
                            double now) {
    HistoryWindow window;
    window.end = now;
    // With hours 24 and now 1,000,000, start is 913,600; a sample dated exactly 913,600 is kept
    // because only earlier ones are skipped.
    window.start = now - hours * 3600.0;
    for (const AirSample& sample : samples) {
        if (sample.date() < window.start) {
            continue;
        }
        // A sample without a reading of this metric adds no point, so it leaves a gap instead of a
        // zero.
        if (const std::optional<double> value = sample.values().value(metric)) {
            window.points.push_back({sample.date(), *value});
        }
    }
    return window;
}

std::optional<ChartPoint> nearestCandidate(const std::vector<ChartPoint>& points, double date) {
    std::optional<ChartPoint> best;
    // Only read once best is set, so its start value never decides anything.
    double bestDistance = 0.0;
    for (const ChartPoint& point : points) {
        const double distance = std::fabs(point.date - date);
        // Strictly nearer only: of two equally near points the one met first, the older, stays.
        if (!best || distance < bestDistance) {
            best = point;
            bestDistance = distance;
        }
    }
    return best;
}

std::optional<ChartPoint> nearestSample(const ChartPoint& candidate, double inspectedDate) {
    // With the candidate at 1,000: an inspected 1,300 gives 300 and is accepted, while 1,301 is
    // refused.
    if (std::fabs(candidate.date - inspectedDate) <= kNearEnough) {
        return candidate;
    }
    return std::nullopt;
}

QString inspectionLine(AirMetric metric, std::optional<double> inspectedDate,
                       const std::optional<ChartPoint>& inspected) {
    if (inspected) {
        return locale_text::mediumDateShortTime(inspected->date) + QStringLiteral(" · ") +
               locale_text::number(inspected->value) + QLatin1Char(' ') + unit(metric);
    }
    // A date with no sample near gives nothingNear; no date at all gives the hint.
    return inspectedDate ? card_texts::nothingNear() : card_texts::inspectHint();
}

} // namespace nimbral
