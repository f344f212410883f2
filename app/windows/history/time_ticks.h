#pragma once

#include <QString>

#include <vector>

namespace nimbral {

// One mark of the chart's time axis: its time (seconds since 1970) and its label.
struct TimeTick {
    double at = 0.0;
    QString label;
    friend bool operator==(const TimeTick&, const TimeTick&) = default;
};

// The round local times after `start` and up to `end` that the chart's time axis marks (none
// in the last twentieth of the span, where its label would not fit), so
// that a label stands where its time is: quarter hours for a span of up to two hours, every
// fourth whole hour for up to two days, each midnight for up to ten days, and beyond that the
// midnights that begin the locale's week.
std::vector<double> tickTimes(double start, double end);

// The marks of tickTimes with their labels in the user's locale: the short time (the one the
// inspection line uses) for spans of up to two days, else the day and month. A label that
// would repeat (a clock hour lived twice when summer time ends) is left out.
std::vector<TimeTick> timeTicks(double start, double end);

} // namespace nimbral
