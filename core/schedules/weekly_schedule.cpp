/*
 * Checks, times and stores one weekly schedule. evaluate() is the entry point for each pass: it
 * moves `evaluatedAt` to the start of the current minute, writes the skipped text into `result`
 * when a run fell in the minutes it did not see, and then calls claim(). claim() hands out the
 * request only for the first pass of a due wall-clock minute whose date key differs from
 * `lastOccurrence`. toJson() and fromJson() carry `evaluatedAt`, `lastOccurrence` and `result`, so
 * both the missed-run report and the once-only rule hold across a restart.
 */
#include "core/schedules/weekly_schedule.h"

#include "core/text/grapheme_count.h"
#include "core/util/json_fields.h"

#include <QJsonArray>

#include <algorithm>

namespace nimbral {

QString scheduleAwaitingConfirmationText() {
    return QStringLiteral("Awaiting purifier confirmation");
}

QString scheduleSkippedText() {
    return QStringLiteral("Skipped while Nimbral was not running or the computer was unavailable");
}

WeeklySchedule::WeeklySchedule(QString deviceID, QString title, std::set<std::int64_t> weekdays,
                               std::int64_t hour, std::int64_t minute, ControlRequest request)
    : id(Uuid::generate()), deviceID(std::move(deviceID)), title(std::move(title)),
      weekdays(std::move(weekdays)), hour(hour), minute(minute), request(std::move(request)) {}

bool WeeklySchedule::valid() const {
    if (deviceID.isEmpty() || title.isEmpty() || graphemeCount(title) > kMaxTitleLength) {
        return false;
    }
    // `weekdays` is a sorted set, so checking its first and last elements bounds every day in it.
    if (weekdays.empty() || *weekdays.begin() < 1 || *weekdays.rbegin() > 7) {
        return false;
    }
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59) {
        return false;
    }
    // An empty optional from changes() means the request is incomplete. A request that names no
    // purifier is accepted; one that names another purifier is not.
    return request.changes() && (!request.deviceID || *request.deviceID == deviceID);
}

// Takes the earliest of the per-weekday matches and skips weekdays for which the calendar finds
// none. For example, with days {2, 6} at 08:00 and `after` on a Wednesday at noon, Friday 08:00
// comes before Monday 08:00 and is returned.
std::optional<double> WeeklySchedule::nextOccurrence(double after, const Calendar& calendar) const {
    if (!enabled || !valid()) {
        return std::nullopt;
    }
    std::optional<double> earliest;
    for (const std::int64_t weekday : weekdays) {
        const std::optional<double> run = calendar.nextMatch(
            after, static_cast<int>(weekday), static_cast<int>(hour), static_cast<int>(minute));
        if (run && (!earliest || *run < *earliest)) {
            earliest = run;
        }
    }
    return earliest;
}

std::optional<ControlRequest> WeeklySchedule::evaluate(double now, const Calendar& calendar) {
    const double minuteStart = calendar.startOfMinute(now);
    // The first evaluation has no `evaluatedAt` and so reports nothing. A second call in the same
    // minute fails the `<` test and does not look again.
    if (enabled && evaluatedAt && *evaluatedAt < minuteStart) {
        // Only the first run after the last evaluated minute is looked for: any number of
        // missed runs give one notice. A run at that minute's start was its own run.
        const std::optional<double> run = nextOccurrence(*evaluatedAt, calendar);
        // `nextOccurrence` is strictly after `evaluatedAt`, and a run equal to `minuteStart`
        // belongs to claim(). Example: last evaluated 08:00, now 08:05, run at 08:03, so it is
        // skipped.
        if (run && *run < minuteStart) {
            result = scheduleSkippedText();
        }
    }
    // Also when disabled, so that enabling again reports nothing for the time it was off,
    // and also backwards when the clock was set back.
    evaluatedAt = minuteStart;
    // Runs even after a skipped report, so a run due in this minute replaces that text with the
    // awaiting text.
    return claim(now, calendar);
}

std::optional<ControlRequest> WeeklySchedule::claim(double now, const Calendar& calendar) {
    if (!enabled || !valid()) {
        return std::nullopt;
    }
    const Calendar::Fields local = calendar.fields(now);
    if (!weekdays.contains(local.weekday) || local.hour != hour || local.minute != minute) {
        return std::nullopt;
    }
    // A run is the first instant of its wall time. In the second pass of a repeated hour the
    // run lay an hour back: taken then, or missed and never sent late.
    const double minuteStart = calendar.startOfMinute(now);
    // Searching from one second before the minute's start lets the start itself count as a match.
    // The search then returns the first instant at which this wall time occurs.
    if (calendar.nextMatch(minuteStart - 1.0, local.weekday, local.hour, local.minute) !=
        minuteStart) {
        return std::nullopt;
    }
    // Both passes of a repeated local time give the same key, so such a run goes out once.
    const QString key = QStringLiteral("%1-%2-%3-%4-%5")
                            .arg(local.year)
                            .arg(local.month)
                            .arg(local.day)
                            .arg(hour)
                            .arg(minute);
    if (lastOccurrence == key) {
        return std::nullopt;
    }
    // The key is recorded before the request is returned, so a later call in the same minute gets
    // nothing.
    lastOccurrence = key;
    result = scheduleAwaitingConfirmationText();
    ControlRequest due = request;
    // Always addressed to the schedule's purifier. valid() has already refused a request that
    // names a different one.
    due.deviceID = deviceID;
    return due;
}

QJsonObject WeeklySchedule::toJson() const {
    QJsonArray days;
    for (const std::int64_t weekday : weekdays) {
        days.append(static_cast<qint64>(weekday));
    }
    QJsonObject o{
        {QStringLiteral("id"), id.toString()},
        {QStringLiteral("deviceID"), deviceID},
        {QStringLiteral("title"), title},
        {QStringLiteral("weekdays"), days},
        {QStringLiteral("hour"), static_cast<qint64>(hour)},
        {QStringLiteral("minute"), static_cast<qint64>(minute)},
        {QStringLiteral("enabled"), enabled},
        {QStringLiteral("request"), request.toJson()},
    };
    // Absent optional fields are left out, and fromJson() reads each of them as optional.
    if (lastOccurrence) {
        o.insert(QStringLiteral("lastOccurrence"), *lastOccurrence);
    }
    if (result) {
        o.insert(QStringLiteral("result"), *result);
    }
    if (evaluatedAt) {
        o.insert(QStringLiteral("evaluatedAt"),
                 json::fromDate(*evaluatedAt, DateCoding::Seconds2001));
    }
    return o;
}

// Uses the private default constructor and keeps the stored id. Repeated weekdays in the array
// collapse into one entry of the set. Values out of range are accepted here and refused by
// valid().
WeeklySchedule WeeklySchedule::fromJson(const QJsonValue& value) {
    const QJsonObject o = json::toObject(value, QStringLiteral("schedule"));
    WeeklySchedule schedule;
    const std::optional<Uuid> id = Uuid::parse(json::requireString(o, "id"));
    if (!id) {
        throw JsonDecodeError(QStringLiteral("\"id\": expected a UUID"));
    }
    schedule.id = *id;
    schedule.deviceID = json::requireString(o, "deviceID");
    schedule.title = json::requireString(o, "title");
    for (const QJsonValue& weekday : json::requireArray(o, "weekdays")) {
        schedule.weekdays.insert(json::toInt64(weekday, QStringLiteral("weekdays")));
    }
    schedule.hour = json::requireInt64(o, "hour");
    schedule.minute = json::requireInt64(o, "minute");
    schedule.enabled = json::requireBool(o, "enabled");
    schedule.request = ControlRequest::fromJson(json::requireObject(o, "request"));
    schedule.lastOccurrence = json::optionalString(o, "lastOccurrence");
    schedule.result = json::optionalString(o, "result");
    if (const std::optional<double> at = json::optionalDouble(o, "evaluatedAt")) {
        // The stored number is seconds since 2001, decoded back into the same time scale that
        // toJson() encoded.
        schedule.evaluatedAt =
            json::toDate(*at, DateCoding::Seconds2001, QStringLiteral("evaluatedAt"));
    }
    return schedule;
}

} // namespace nimbral
