#pragma once

#include <QElapsedTimer>
#include <QString>

#include <algorithm>
#include <cstdio>
#include <type_traits>
#include <utility>
#include <vector>

namespace nimbral::bench {

// "12.345 ms", "1234 KiB" and the like.
inline QString amount(double value, const char* unit) {
    const bool whole = QLatin1String(unit) == QLatin1String("KiB");
    return QStringLiteral("%1 %2").arg(value, 0, 'f', whole ? 0 : 3).arg(QLatin1String(unit));
}

// The one way a measurement prints its result, one line that scripts/bench collects:
//
//   figure: <name>: <figure> | floor <floor>, <floor's work> | ratio <figure / floor>[, goal ...]
//
// The floor is the same work done the plainest way, measured in the same run; a goal or bound
// the figure is read against goes after the ratio, never in the floor's place. `goal` reads
// on from "goal ", as "at most 2" or "at most 10000 ms".
inline void figure(const QString& name, double value, double floor, const char* unit,
                   const QString& floorWork, const QString& goal = QString()) {
    // A floor of nothing (an idle program that used no CPU at all) has no ratio.
    const QString ratio =
        floor > 0.0 ? QString::number(value / floor, 'f', 2) : QStringLiteral("-");
    const QString aim = goal.isEmpty() ? QString() : QStringLiteral(", goal ") + goal;
    std::printf("figure: %s: %s | floor %s, %s | ratio %s%s\n", qPrintable(name),
                qPrintable(amount(value, unit)), qPrintable(amount(floor, unit)),
                qPrintable(floorWork), qPrintable(ratio), qPrintable(aim));
    std::fflush(stdout);
}

inline double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

inline double best(const std::vector<double>& values) {
    return values.empty() ? 0.0 : *std::min_element(values.begin(), values.end());
}

// Milliseconds of one run of `work`; work that times itself returns its milliseconds.
template <typename Work> double milliseconds(Work& work) {
    if constexpr (std::is_same_v<std::invoke_result_t<Work&>, double>) {
        return work();
    } else {
        QElapsedTimer timer;
        timer.start();
        work();
        return static_cast<double>(timer.nsecsElapsed()) / 1e6;
    }
}

// The times of `runs` runs of the figure's work and of the floor's, in turn (figure, floor,
// figure, floor ...), so that whatever else loads the machine falls on both sides alike.
struct Sides {
    std::vector<double> figure;
    std::vector<double> floor;
};
template <typename Figure, typename Floor> Sides alternate(int runs, Figure figure, Floor floor) {
    Sides sides;
    for (int i = 0; i < runs; ++i) {
        sides.figure.push_back(milliseconds(figure));
        sides.floor.push_back(milliseconds(floor));
    }
    return sides;
}

} // namespace nimbral::bench
