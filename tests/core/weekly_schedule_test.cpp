/*
 * Tests WeeklySchedule, which holds a purifier id, a title, weekdays from 1 for Sunday to 7 for
 * Saturday, an hour, a minute and a control request. It also keeps history in lastOccurrence,
 * result and evaluatedAt. evaluate is called with the current time and a Calendar. It hands out a
 * copy of the request at most once per due minute, and reports a skipped run when that run's
 * minute fell unseen between two evaluations. In every case tested, it moves evaluatedAt to the
 * start of the current minute. runBetween imitates a runner calling every 15 s. The DST cases show
 * that a local time that does not exist never runs and a repeated one runs only on its first pass.
 * Grapheme counting, which sets the title limit, and strict JSON reading are tested too.
 */
#include "core/schedules/weekly_schedule.h"
#include "core/text/grapheme_count.h"
#include "core/util/json_fields.h"

#include <QDateTime>
#include <QJsonArray>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <functional>

namespace nimbral {
namespace {

// Weekday numbers as WeeklySchedule uses them; the validity table shows 0 and 8 are out of range.
constexpr int kScheduleSunday = 1;
constexpr int kMonday = 2;
constexpr int kTuesday = 3;
constexpr int kScheduleSaturday = 7;

// Unix seconds for a UTC wall time, as a double to match the schedule functions.
double at(int year, int month, int day, int hour, int minute, int second = 0) {
    return static_cast<double>(
        QDateTime(QDate(year, month, day), QTime(hour, minute, second), QTimeZone::utc())
            .toSecsSinceEpoch());
}

ControlRequest powerOn() {
    ControlRequest request;
    request.action = QStringLiteral("set_power");
    request.enabled = true;
    return request;
}

// Each call makes a new schedule with a fresh id, whose request names no purifier.
WeeklySchedule schedule(std::set<std::int64_t> weekdays, int hour, int minute) {
    return WeeklySchedule(QStringLiteral("NN2-EU-HKA0001A"), QStringLiteral("Morning"),
                          std::move(weekdays), hour, minute, powerOn());
}

TEST(GraphemeCount, CountsUserPerceivedCharacters) {
    struct Case {
        QString text;
        std::int64_t count;
    };
    // Each case is one user-perceived character or a row of them: a combining accent, paired
    // regional indicators, joiner sequences, a skin-tone modifier, CR LF and Hangul jamo each
    // count once, and an empty string counts zero.
    const Case cases[] = {
        {QString(), 0},
        {QStringLiteral("abc"), 3},
        {QStringLiteral("e\u0301"), 1},
        {QStringLiteral("\U0001F1E9\U0001F1EA\U0001F1EB\U0001F1F7"), 2}, // two flags
        {QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466"), 1},
        {QStringLiteral("\U0001F44D\U0001F3FD"), 1}, // thumbs up with a skin tone
        {QStringLiteral("\r\n"), 1},
        {QStringLiteral("\u1100\u1161\u11A8"), 1}, // Hangul syllable from jamo
    };
    for (const Case& c : cases) {
        EXPECT_EQ(graphemeCount(c.text), c.count) << c.text.toStdString();
    }
}

TEST(WeeklySchedule, StartsEnabledWithAFreshIdAndNoHistory) {
    const WeeklySchedule first = schedule({kMonday}, 8, 0);
    const WeeklySchedule second = schedule({kMonday}, 8, 0);
    EXPECT_TRUE(first.enabled);
    EXPECT_NE(first.id, second.id);
    EXPECT_FALSE(first.lastOccurrence || first.result || first.evaluatedAt);
    const QJsonObject json = first.toJson();
    // Absent history is left out of the JSON, not written as null.
    for (const char* key : {"lastOccurrence", "result", "evaluatedAt"}) {
        EXPECT_FALSE(json.contains(QString::fromLatin1(key))) << key;
    }
}

TEST(WeeklySchedule, ValidityRules) {
    struct Case {
        const char* what;
        std::function<void(WeeklySchedule&)> change;
        bool valid;
    };
    const QString emoji = QStringLiteral("\U0001F469\u200D\U0001F4BB");
    // The title must be non-empty and at most 80 graphemes; spaces count. The 80 joined emoji are
    // many more code units than 80, yet still pass. The request may name no purifier or this
    // schedule's own, but must be a complete command. Whether the schedule is enabled and its
    // history never affect validity.
    const Case cases[] = {
        {"as made", [](WeeklySchedule&) {}, true},
        {"no purifier", [](WeeklySchedule& s) { s.deviceID.clear(); }, false},
        {"empty title", [](WeeklySchedule& s) { s.title.clear(); }, false},
        {"blank title", [](WeeklySchedule& s) { s.title = QStringLiteral("   "); }, true},
        {"80 characters", [](WeeklySchedule& s) { s.title = QString(80, QLatin1Char('x')); }, true},
        {"81 characters", [](WeeklySchedule& s) { s.title = QString(81, QLatin1Char('x')); },
         false},
        {"80 emoji", [&](WeeklySchedule& s) { s.title = emoji.repeated(80); }, true},
        {"81 emoji", [&](WeeklySchedule& s) { s.title = emoji.repeated(81); }, false},
        {"no weekdays", [](WeeklySchedule& s) { s.weekdays.clear(); }, false},
        {"weekday 0", [](WeeklySchedule& s) { s.weekdays.insert(0); }, false},
        {"weekday 8", [](WeeklySchedule& s) { s.weekdays.insert(8); }, false},
        {"Sunday and Saturday",
         [](WeeklySchedule& s) {
             s.weekdays = {1, 7};
         },
         true},
        {"hour 24", [](WeeklySchedule& s) { s.hour = 24; }, false},
        {"hour -1", [](WeeklySchedule& s) { s.hour = -1; }, false},
        {"minute 60", [](WeeklySchedule& s) { s.minute = 60; }, false},
        {"minute -1", [](WeeklySchedule& s) { s.minute = -1; }, false},
        {"0:00", [](WeeklySchedule& s) { s.hour = s.minute = 0; }, true},
        {"23:59", [](WeeklySchedule& s) { (s.hour = 23), (s.minute = 59); }, true},
        {"another purifier",
         [](WeeklySchedule& s) { s.request.deviceID = QStringLiteral("OTHER"); }, false},
        {"its own purifier", [](WeeklySchedule& s) { s.request.deviceID = s.deviceID; }, true},
        {"a query",
         [](WeeklySchedule& s) { s.request.action = QStringLiteral("get_device_state"); }, false},
        {"incomplete request", [](WeeklySchedule& s) { s.request.enabled.reset(); }, false},
        {"history plays no part",
         [](WeeklySchedule& s) {
             s.enabled = false;
             s.result = QString();
             s.evaluatedAt = -1e300;
         },
         true},
    };
    for (const Case& c : cases) {
        WeeklySchedule s = schedule({kScheduleSaturday}, 8, 5);
        c.change(s);
        EXPECT_EQ(s.valid(), c.valid) << c.what;
    }
}

// A run exactly at `now` does not count. From Saturday 08:00 the next run is 08:05 the same day.
// From 08:05 it is Monday the 9th, and from Monday 09:00 it is Saturday the 14th. A disabled or
// invalid schedule has none.
TEST(WeeklySchedule, NextOccurrenceIsTheEarliestStrictlyLaterRun) {
    const Calendar utc = Calendar::utc();
    WeeklySchedule s = schedule({kScheduleSaturday, kMonday}, 8, 5); // 2026-03-07 is a Saturday
    EXPECT_EQ(s.nextOccurrence(at(2026, 3, 7, 8, 0), utc), at(2026, 3, 7, 8, 5));
    EXPECT_EQ(s.nextOccurrence(at(2026, 3, 7, 8, 5), utc), at(2026, 3, 9, 8, 5));
    EXPECT_EQ(s.nextOccurrence(at(2026, 3, 9, 9, 0), utc), at(2026, 3, 14, 8, 5));
    s.enabled = false;
    EXPECT_EQ(s.nextOccurrence(at(2026, 3, 7, 8, 0), utc), std::nullopt);
    s.enabled = true;
    s.hour = 24;
    EXPECT_EQ(s.nextOccurrence(at(2026, 3, 7, 8, 0), utc), std::nullopt);
}

// Evaluates like the app's runner: every 15 s from `from` up to and excluding `to`, and
// collects the requests handed out.
QList<ControlRequest> runBetween(WeeklySchedule& s, const Calendar& calendar, double from,
                                 double to) {
    QList<ControlRequest> sent;
    // From 08:04:00 to 08:07:00, for example, this makes twelve calls, the last at 08:06:45.
    for (double now = from; now < to; now += 15.0) {
        if (std::optional<ControlRequest> request = s.evaluate(now, calendar)) {
            sent.append(*request);
        }
    }
    return sent;
}

TEST(WeeklySchedule, ADueMinuteHandsOutTheRequestOnce) {
    const Calendar utc = Calendar::utc();
    WeeklySchedule s = schedule({kScheduleSaturday}, 8, 5);
    s.request.deviceID = s.deviceID;
    const QList<ControlRequest> sent =
        runBetween(s, utc, at(2026, 3, 7, 8, 4), at(2026, 3, 7, 8, 7));
    // Four calls fall in the 08:05 minute, but only the first sends.
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0].deviceID, s.deviceID);
    EXPECT_EQ(sent[0].action, QStringLiteral("set_power"));
    // lastOccurrence records the run's local date and time without zero padding.
    EXPECT_EQ(s.lastOccurrence, QStringLiteral("2026-3-7-8-5"));
    EXPECT_EQ(s.result, QStringLiteral("Awaiting purifier confirmation"));
    // The last call, at 08:06:45, leaves evaluatedAt at the start of 08:06.
    EXPECT_EQ(s.evaluatedAt, at(2026, 3, 7, 8, 6));

    // The stored request keeps naming no purifier; the handed-out copy names ours.
    WeeklySchedule unnamed = schedule({kScheduleSaturday}, 8, 5);
    // 08:05:59 is still inside the due minute.
    const std::optional<ControlRequest> request = unnamed.claim(at(2026, 3, 7, 8, 5, 59), utc);
    ASSERT_TRUE(request.has_value());
    EXPECT_EQ(request->deviceID, unnamed.deviceID);
    EXPECT_FALSE(unnamed.request.deviceID.has_value());
    // The minute is already taken, so a second claim fails, even with an earlier time in that
    // minute.
    EXPECT_EQ(unnamed.claim(at(2026, 3, 7, 8, 5, 30), utc), std::nullopt);
    EXPECT_EQ(unnamed.claim(at(2026, 3, 7, 8, 6), utc), std::nullopt);
    // The 8th is a Sunday, which is not a scheduled day.
    EXPECT_EQ(unnamed.claim(at(2026, 3, 8, 8, 5), utc), std::nullopt); // a Sunday
}

TEST(WeeklySchedule, MissedRunsAreReportedNeverSent) {
    const Calendar utc = Calendar::utc();
    const QString skipped =
        QStringLiteral("Skipped while Nimbral was not running or the computer was unavailable");
    struct Case {
        const char* what;
        std::optional<double> evaluatedBefore;
        double now;
        bool sent;
        std::optional<QString> result;
    };
    // With no earlier evaluation, past runs are not reported. 08:00 lying between the 07:58 and
    // 08:03 minutes is reported skipped. A run in the current minute is sent even after a
    // week-long gap, and that week's earlier miss is not reported. A run whose minute was itself
    // evaluated is not reported later, and a clock set back reports nothing.
    const Case cases[] = {
        {"first evaluation, runs in the past", std::nullopt, at(2026, 3, 20, 12, 0), false,
         std::nullopt},
        {"07:58 then 08:03", at(2026, 3, 7, 7, 58, 20), at(2026, 3, 7, 8, 3, 10), false, skipped},
        {"07:59 then 08:00", at(2026, 3, 7, 7, 59, 50), at(2026, 3, 7, 8, 0, 5), true,
         QStringLiteral("Awaiting purifier confirmation")},
        {"missed last week, due now", at(2026, 2, 28, 7, 0), at(2026, 3, 7, 8, 0, 30), true,
         QStringLiteral("Awaiting purifier confirmation")},
        {"evaluated in the run's own minute", at(2026, 3, 7, 8, 0, 40), at(2026, 3, 7, 8, 2), false,
         std::nullopt},
        {"clock set back", at(2026, 3, 7, 8, 10), at(2026, 3, 7, 7, 55), false, std::nullopt},
    };
    for (const Case& c : cases) {
        WeeklySchedule s = schedule({kScheduleSaturday}, 8, 0);
        // An earlier evaluation leaves only evaluatedAt; result and lastOccurrence are cleared, so
        // each case sees just what the second call records.
        if (c.evaluatedBefore) {
            s.evaluate(*c.evaluatedBefore, utc);
            s.result.reset();
            s.lastOccurrence.reset();
        }
        EXPECT_EQ(s.evaluate(c.now, utc).has_value(), c.sent) << c.what;
        EXPECT_EQ(s.result, c.result) << c.what;
        // evaluatedAt follows the clock even when it moved backwards.
        EXPECT_EQ(s.evaluatedAt, utc.startOfMinute(c.now)) << c.what;
        if (!c.sent) {
            EXPECT_FALSE(s.lastOccurrence.has_value()) << c.what;
        }
    }
}

TEST(WeeklySchedule, DisabledScheduleFollowsTheClockAndReportsNothingLater) {
    const Calendar utc = Calendar::utc();
    WeeklySchedule s = schedule({kScheduleSaturday}, 8, 0);
    s.enabled = false;
    s.result = QStringLiteral("Purifier confirmed");
    // While disabled, nothing is sent and result keeps its old text, but evaluatedAt still
    // advances.
    EXPECT_EQ(s.evaluate(at(2026, 3, 7, 7, 0), utc), std::nullopt);
    EXPECT_EQ(s.evaluate(at(2026, 3, 7, 8, 0, 15), utc), std::nullopt);
    EXPECT_EQ(s.result, QStringLiteral("Purifier confirmed"));
    EXPECT_EQ(s.evaluatedAt, at(2026, 3, 7, 8, 0));
    EXPECT_EQ(s.evaluate(at(2026, 3, 14, 9, 0), utc), std::nullopt);
    s.enabled = true;
    // evaluatedAt already reached 09:00 on the 14th while disabled, so that morning's 08:00 run is
    // not reported skipped after re-enabling.
    EXPECT_EQ(s.evaluate(at(2026, 3, 14, 9, 0, 15), utc), std::nullopt);
    EXPECT_EQ(s.result, QStringLiteral("Purifier confirmed"));

    // Invalid but enabled: no run, nothing missed, the minute still advances.
    s.hour = 24;
    // The run on Saturday the 21st fell in the gap, yet hour 24 makes the schedule invalid, so no
    // skip is recorded.
    EXPECT_EQ(s.evaluate(at(2026, 3, 28, 9, 0), utc), std::nullopt);
    EXPECT_EQ(s.result, QStringLiteral("Purifier confirmed"));
    EXPECT_EQ(s.evaluatedAt, at(2026, 3, 28, 9, 0));
}

TEST(WeeklySchedule, ClockSetBackDoesNotRepeatATakenRun) {
    const Calendar utc = Calendar::utc();
    WeeklySchedule s = schedule({kScheduleSaturday}, 8, 0);
    // The first pass sends once. The second pass, 07:58 to 08:02 with the clock set back, sends
    // nothing because the 08:00 run is already recorded, and it leaves result as it was.
    EXPECT_EQ(runBetween(s, utc, at(2026, 3, 7, 7, 59), at(2026, 3, 7, 8, 3)).size(), 1);
    s.result = QStringLiteral("Purifier confirmed");
    EXPECT_TRUE(runBetween(s, utc, at(2026, 3, 7, 7, 58), at(2026, 3, 7, 8, 2)).isEmpty());
    EXPECT_EQ(s.result, QStringLiteral("Purifier confirmed"));
}

struct DstCase {
    const char* zone;
    int weekday;
    int hour;
    int minute;
    // UTC span as Unix seconds; runTo is excluded.
    double runFrom; // evaluations run every 15 s over this UTC span
    double runTo;
    // Number of requests expected from the whole span.
    int sent;
    // Expected nextOccurrence from runFrom.
    std::optional<double> nextAfterFrom;
};

class WeeklyScheduleDst : public ::testing::TestWithParam<DstCase> {};

TEST_P(WeeklyScheduleDst, RunsOnceOrNotAtAllAcrossTheChange) {
    const DstCase& c = GetParam();
    const Calendar calendar(c.zone);
    WeeklySchedule s = schedule({c.weekday}, c.hour, c.minute);
    EXPECT_EQ(s.nextOccurrence(c.runFrom, calendar), c.nextAfterFrom);
    // One evaluation a minute ahead gives the schedule history, as in a running app, so a skip
    // could be reported if the change confused it.
    s.evaluate(c.runFrom - 60.0, calendar);
    EXPECT_EQ(runBetween(s, calendar, c.runFrom, c.runTo).size(), c.sent);
    EXPECT_NE(s.result, scheduleSkippedText());
}

// Berlin spring: 02:30 does not exist, so nothing is sent and the next run is 5 April 02:30 CEST,
// 00:30 UTC. Berlin autumn: one send at the first 02:30, 00:30 UTC. New York spring: 02:15 is
// skipped, and the next run is 15 March 02:15 EDT, 06:15 UTC. New York autumn: one send at the
// first 01:30, 05:30 UTC.
INSTANTIATE_TEST_SUITE_P(
    Zones, WeeklyScheduleDst,
    ::testing::Values(
        // Berlin, 29 March 2026: 02:00 CET jumps to 03:00 CEST at 01:00 UTC.
        DstCase{"Europe/Berlin", kScheduleSunday, 2, 30, at(2026, 3, 28, 23, 0),
                at(2026, 3, 29, 3, 0), 0, at(2026, 4, 5, 0, 30)},
        // Berlin, 25 October 2026: 02:00-03:00 is lived twice (00:00-02:00 UTC).
        DstCase{"Europe/Berlin", kScheduleSunday, 2, 30, at(2026, 10, 24, 23, 0),
                at(2026, 10, 25, 3, 0), 1, at(2026, 10, 25, 0, 30)},
        // New York, 8 March 2026: 02:00 EST jumps to 03:00 EDT at 07:00 UTC.
        DstCase{"America/New_York", kScheduleSunday, 2, 15, at(2026, 3, 8, 5, 0),
                at(2026, 3, 8, 9, 0), 0, at(2026, 3, 15, 6, 15)},
        // New York, 1 November 2026: 01:00-02:00 is lived twice (05:00-07:00 UTC).
        DstCase{"America/New_York", kScheduleSunday, 1, 30, at(2026, 11, 1, 4, 0),
                at(2026, 11, 1, 8, 0), 1, at(2026, 11, 1, 5, 30)}),
    [](const ::testing::TestParamInfo<DstCase>& info) {
        // Names the instances case0 to case3 by their position.
        return "case" + std::to_string(info.index);
    });

TEST(WeeklySchedule, SkippedLocalTimeFallsToTheNextMatchingDay) {
    const Calendar berlin("Europe/Berlin");
    // Sunday 02:30 does not exist on 29 March 2026; Tuesday's run comes first.
    const WeeklySchedule s = schedule({kScheduleSunday, kTuesday}, 2, 30);
    // Tuesday 31 March 02:30 CEST is 00:30 UTC, and it comes before the Sunday after.
    EXPECT_EQ(s.nextOccurrence(at(2026, 3, 28, 12, 0), berlin), at(2026, 3, 31, 0, 30));
}

TEST(WeeklySchedule, RepeatedHourAfterASleepThroughTheFirstPass) {
    // Asleep through the first 02:30 of 25 October 2026 in Berlin, awake in the second:
    // the first pass is reported missed.
    const Calendar berlin("Europe/Berlin");
    WeeklySchedule s = schedule({kScheduleSunday}, 2, 30);
    // The first call is at 02:00 CEST and the second at 02:29 CET; the first 02:30, 00:30 UTC,
    // lies between them.
    s.evaluate(at(2026, 10, 25, 0, 0), berlin);
    s.evaluate(at(2026, 10, 25, 1, 29), berlin);
    EXPECT_EQ(s.result, scheduleSkippedText());
}

TEST(WeeklySchedule, TheSecondPassOfARepeatedTimeIsNoRun) {
    // The run belongs to the first pass of a repeated local time. When nothing took it then,
    // it was missed: the second pass, an hour later, must not send it late.
    struct Case {
        const char* zone;
        int hour;
        double firstPass;  // UTC
        double secondPass; // UTC, an hour later
    };
    const Case cases[] = {
        {"Europe/Berlin", 2, at(2026, 10, 25, 0, 30), at(2026, 10, 25, 1, 30)},
        {"America/New_York", 1, at(2026, 11, 1, 5, 30), at(2026, 11, 1, 6, 30)},
    };
    for (const Case& c : cases) {
        const Calendar calendar(c.zone);
        // Asleep through the first pass, awake over the second.
        WeeklySchedule asleep = schedule({kScheduleSunday}, c.hour, 30);
        // Evaluated half an hour before the first pass, then over the second pass from one minute
        // before to two minutes after.
        asleep.evaluate(c.firstPass - 1800.0, calendar);
        EXPECT_TRUE(
            runBetween(asleep, calendar, c.secondPass - 60.0, c.secondPass + 120.0).isEmpty())
            << c.zone;
        EXPECT_EQ(asleep.result, scheduleSkippedText()) << c.zone;
        EXPECT_FALSE(asleep.lastOccurrence.has_value()) << c.zone;

        // Started for the first time during the second pass.
        WeeklySchedule started = schedule({kScheduleSunday}, c.hour, 30);
        // A schedule first evaluated during the second pass sends nothing and reports nothing,
        // since it has no earlier evaluation.
        EXPECT_TRUE(runBetween(started, calendar, c.secondPass, c.secondPass + 60.0).isEmpty())
            << c.zone;
        EXPECT_FALSE(started.result.has_value()) << c.zone;

        // The first pass itself is still due.
        WeeklySchedule awake = schedule({kScheduleSunday}, c.hour, 30);
        EXPECT_EQ(runBetween(awake, calendar, c.firstPass, c.firstPass + 60.0).size(), 1) << c.zone;
    }
}

TEST(WeeklySchedule, JsonRoundTripsWithHistoryAndReadsStrictly) {
    WeeklySchedule s = schedule({kScheduleSaturday, kMonday}, 8, 5);
    s.evaluate(at(2026, 3, 7, 8, 5, 20), Calendar::utc());
    const QJsonObject json = s.toJson();
    // evaluatedAt is stored in seconds since 2001, so 978307200 is subtracted from Unix seconds.
    EXPECT_EQ(json.value(QStringLiteral("evaluatedAt")).toDouble(),
              at(2026, 3, 7, 8, 5) - 978307200.0);
    EXPECT_EQ(json.value(QStringLiteral("lastOccurrence")).toString(),
              QStringLiteral("2026-3-7-8-5"));
    EXPECT_EQ(json.value(QStringLiteral("id")).toString(), s.id.toString());
    // Equality covers history too, so all of it survives the round trip.
    EXPECT_EQ(WeeklySchedule::fromJson(json), s);

    QJsonObject loose = json;
    // Reading tolerates a lowercase id, repeated weekdays, which collapse into the set, a null
    // result read as absent, and an unknown key, which is ignored.
    loose.insert(QStringLiteral("id"), s.id.toString().toLower());
    loose.insert(QStringLiteral("weekdays"), QJsonArray{7, 2, 7, 2});
    loose.insert(QStringLiteral("result"), QJsonValue::Null);
    loose.insert(QStringLiteral("colour"), QStringLiteral("blue"));
    const WeeklySchedule back = WeeklySchedule::fromJson(loose);
    EXPECT_EQ(back.id, s.id);
    EXPECT_EQ(back.weekdays, (std::set<std::int64_t>{2, 7}));
    EXPECT_FALSE(back.result.has_value());

    // Each required key must be present with its own type. The string "7" is accepted for deviceID
    // and title because both are strings.
    for (const char* key :
         {"id", "deviceID", "title", "weekdays", "hour", "minute", "enabled", "request"}) {
        QJsonObject missing = json;
        missing.remove(QString::fromLatin1(key));
        EXPECT_THROW(WeeklySchedule::fromJson(missing), JsonDecodeError) << key;
        QJsonObject wrong = json;
        wrong.insert(QString::fromLatin1(key), QStringLiteral("7"));
        if (QString::fromLatin1(key) != QLatin1String("deviceID") &&
            QString::fromLatin1(key) != QLatin1String("title")) {
            EXPECT_THROW(WeeklySchedule::fromJson(wrong), JsonDecodeError) << key;
        }
    }
    // Optional history may be absent or null, but a value of the wrong type throws.
    for (const char* key : {"lastOccurrence", "result", "evaluatedAt"}) {
        QJsonObject wrong = json;
        wrong.insert(QString::fromLatin1(key), QJsonArray());
        EXPECT_THROW(WeeklySchedule::fromJson(wrong), JsonDecodeError) << key;
    }
    QJsonObject badDay = json;
    // Weekdays must be whole numbers, and the id must be a well-formed UUID.
    badDay.insert(QStringLiteral("weekdays"), QJsonArray{1.5});
    EXPECT_THROW(WeeklySchedule::fromJson(badDay), JsonDecodeError);
    QJsonObject badId = json;
    badId.insert(QStringLiteral("id"), QStringLiteral("0000"));
    EXPECT_THROW(WeeklySchedule::fromJson(badId), JsonDecodeError);
    // Reading does not judge validity.
    QJsonObject invalid = json;
    // An out-of-range hour is read as written; only valid() rejects it.
    invalid.insert(QStringLiteral("hour"), 99);
    EXPECT_FALSE(WeeklySchedule::fromJson(invalid).valid());
}

} // namespace
} // namespace nimbral
