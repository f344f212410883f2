#pragma once

#include "core/calendar/calendar.h"
#include "core/model/control_request.h"
#include "core/util/uuid.h"

#include <QJsonObject>
#include <QString>

#include <cstdint>
#include <optional>
#include <set>

namespace nimbral {

// One purifier command that repeats at a local wall-clock time on chosen days of the week.
// The schedule runs no timer and reads no clock: the app's runner calls evaluate() about every
// 15 seconds with the current time and the user's calendar, stores the list, sends what it
// returns and writes the outcome into `result`. A run that passes while nothing evaluates the
// schedule is reported in `result`, never sent late.
class WeeklySchedule {
public:
    // A new, enabled schedule with a fresh id and no history. Nothing is checked.
    WeeklySchedule(QString deviceID, QString title, std::set<std::int64_t> weekdays,
                   std::int64_t hour, std::int64_t minute, ControlRequest request);

    Uuid id;
    QString deviceID;
    QString title;
    std::set<std::int64_t> weekdays; // 1 = Sunday ... 7 = Saturday
    std::int64_t hour = 0;
    std::int64_t minute = 0;
    bool enabled = true;
    ControlRequest request; // usually names no purifier; the schedule's deviceID is used
    // Key of the latest claimed run, "year-month-day-hour-minute" in local time: stored with
    // the schedule, it keeps a run from being taken twice, also across a restart.
    std::optional<QString> lastOccurrence;
    std::optional<QString> result;
    std::optional<double> evaluatedAt; // start of the last evaluated local minute

    // A purifier, 1 to 80 user-perceived characters of title (not trimmed), days within 1-7,
    // a time of day, and a complete control request for this purifier or none named.
    bool valid() const;

    // The first run strictly after `after`; nothing when disabled or invalid.
    std::optional<double> nextOccurrence(double after, const Calendar& calendar) const;

    // Moves the schedule to the minute holding `now`: reports a run missed since the last
    // evaluated minute, then claims the run of this minute if it is due.
    std::optional<ControlRequest> evaluate(double now, const Calendar& calendar);

    // The request, addressed to this schedule's purifier, when `now` lies in a run's minute
    // that has not been taken yet; the run is then marked as taken.
    std::optional<ControlRequest> claim(double now, const Calendar& calendar);

    // Dates as seconds since 2001-01-01 UTC. Reading checks types, not validity.
    QJsonObject toJson() const;
    static WeeklySchedule fromJson(const QJsonValue& value); // throws JsonDecodeError

    friend bool operator==(const WeeklySchedule&, const WeeklySchedule&) = default;

    static constexpr int kMaxTitleLength = 80;

private:
    WeeklySchedule() = default;
};

// What `result` says before the app writes an outcome of its own.
QString scheduleAwaitingConfirmationText();
QString scheduleSkippedText();

} // namespace nimbral
