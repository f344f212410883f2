#pragma once

#include <QString>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace nimbral::bench {

// Prints one figure as "name: figure (floor: ...)": the floor is what the figure is read
// against, a reference taken in the same run or the aim it should stay within. scripts/bench
// collects these lines.
inline void figure(const QString& name, const QString& value, const QString& floor) {
    std::printf("%s: %s (floor: %s)\n", qPrintable(name), qPrintable(value), qPrintable(floor));
    std::fflush(stdout);
}

// "12.345 ms" and the like.
inline QString amount(double value, const char* unit) {
    return QStringLiteral("%1 %2").arg(value, 0, 'f', 3).arg(QLatin1String(unit));
}

inline double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

} // namespace nimbral::bench
