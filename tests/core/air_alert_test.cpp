/*
 * Checks the PM2.5 and filter-life alerts that an AirAlertEvaluator produces from a device
 * snapshot, the settings, a time and a calendar. The fixture holds the settings with both alert
 * kinds switched on, one evaluator and a UTC calendar. The evaluator's remembered state carries
 * over from one evaluate call to the next, so tests that need a clean start assign a new
 * evaluator. Helpers build snapshots that carry either one PM2.5 reading or two filter-life
 * values, each observed at a given time. particleAlertsAt replays a timeline of readings,
 * evaluating each at its own observation time, and returns the times at which a PM2.5 alert came
 * back.
 */
#include "tests/support/german_locale.h"

#include "core/alerts/air_alert_evaluator.h"
#include "core/calendar/calendar.h"
#include "core/model/device_snapshot.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <vector>

namespace nimbral {
namespace {

const QString kAlertSerial = QStringLiteral("NK6-EU-AAA0001A");
// Alert keys are the device serial followed by a suffix for each alert kind. Tests compare these
// strings against AirAlert::key and against the entries in lastSent.
const QString kParticleKey = kAlertSerial + QStringLiteral(":pm25");
const QString kHepaKey = kAlertSerial + QStringLiteral(":hflr");
const QString kCarbonKey = kAlertSerial + QStringLiteral(":cflr");

// 2026-07-01 12:00:00 UTC: not quiet with the default hours in UTC.
constexpr double kNoon = 1'782'907'200.0;

// A purifier whose PM2.5 reading `raw` was observed at `at`.
DeviceSnapshot particles(double at, const char* raw = "0040") {
    DeviceSnapshot snapshot(kAlertSerial, QStringLiteral("Bedroom"));
    snapshot.connected = true;
    snapshot.sensorsAt = at;
    snapshot.sensors = {{QStringLiteral("p25r"), QString::fromLatin1(raw)}};
    snapshot.sensorObservedAt = {{QStringLiteral("p25r"), at}};
    return snapshot;
}

// A purifier whose filters report `hepa` and `carbon`, observed at `at`.
DeviceSnapshot filters(double at, const char* hepa, const char* carbon) {
    DeviceSnapshot snapshot(kAlertSerial, QStringLiteral("Bedroom"));
    snapshot.connected = true;
    snapshot.stateAt = at;
    snapshot.state = {{QStringLiteral("hflr"), QString::fromLatin1(hepa)},
                      {QStringLiteral("cflr"), QString::fromLatin1(carbon)}};
    snapshot.stateObservedAt = {{QStringLiteral("hflr"), at}, {QStringLiteral("cflr"), at}};
    return snapshot;
}

// Keeps the order in which the evaluator returned the alerts, so comparing key lists also checks
// ordering, such as PM2.5 before the filters and HEPA before carbon.
QStringList keysOf(const QList<AirAlert>& alerts) {
    QStringList keys;
    for (const AirAlert& alert : alerts) {
        keys.append(alert.key);
    }
    return keys;
}

class AirAlertTest : public ::testing::Test {
protected:
    // Switches on both alert kinds. Every other setting, such as the threshold, the sustained
    // minutes and the quiet hours, keeps its default, and the tests rely on those defaults.
    AirAlertTest() {
        settings.particles = true;
        settings.filters = true;
    }

    // Every call goes through the fixture's single evaluator, so its remembered runs and last-sent
    // stamps build up across calls.
    QList<AirAlert> evaluate(const DeviceSnapshot& snapshot, double now) {
        return evaluator.evaluate(snapshot, settings, now, calendar);
    }

    // Feeds fresh high readings observed at each of `times` (seconds after noon, evaluated
    // when observed) and returns the times at which a PM2.5 alert came back.
    std::vector<double> particleAlertsAt(const std::vector<double>& times,
                                         const std::function<void(double)>& before = {}) {
        std::vector<double> alerted;
        for (double t : times) {
            // The hook runs before each evaluation, so a settings edit made at time t already
            // applies to the reading observed at t.
            if (before) {
                before(t);
            }
            if (keysOf(evaluate(particles(kNoon + t), kNoon + t)).contains(kParticleKey)) {
                alerted.push_back(t);
            }
        }
        return alerted;
    }

    // Both ends are inclusive: every(30, 0, 630) yields 0, 30, ..., 630, which is 22 times.
    static std::vector<double> every(double step, double from, double to) {
        std::vector<double> times;
        for (double t = from; t <= to; t += step) {
            times.push_back(t);
        }
        return times;
    }

    // Tests change these settings between calls, and the evaluator receives them again on every
    // evaluate.
    AirAlertSettings settings;
    AirAlertEvaluator evaluator;
    Calendar calendar = Calendar::utc();
};

TEST_F(AirAlertTest, SustainedParticlesAlertAtTheEdgeAndAtMostHourly) {
    // Sustained 10 minutes: the reading observed 600 s after the first high one alerts.
    EXPECT_EQ(particleAlertsAt(every(30.0, 0.0, 630.0)), std::vector<double>{600.0});
    // The reading observed at 630 has already been judged, so evaluating it again one second later
    // yields nothing, because its observation time has not changed.
    const QList<AirAlert> again = evaluate(particles(kNoon + 630.0), kNoon + 631.0);
    EXPECT_TRUE(again.isEmpty()) << "the same reading is judged once";
    // The last-sent stamp is the time of the reading that alerted, 600 s after noon.
    EXPECT_EQ(evaluator.lastSent().value(kParticleKey), kNoon + 600.0);

    // The run goes on; the next alert is due an hour after the last, with a new reading.
    EXPECT_TRUE(particleAlertsAt(every(30.0, 660.0, 4170.0)).empty());
    // 4199 s is 3599 s after the alert at 600, just short of an hour, so nothing is sent yet.
    EXPECT_TRUE(particleAlertsAt({4199.0}).empty());
    // 4200 is exactly 3600 s after the last alert, so the hourly limit lets the next one through.
    const QList<AirAlert> hourly = evaluate(particles(kNoon + 4200.0), kNoon + 4200.0);
    ASSERT_EQ(hourly.size(), 1);
    // The body shows the threshold and the sustained minutes as whole numbers.
    EXPECT_EQ(hourly[0], (AirAlert{kParticleKey, QStringLiteral("Air reading above your threshold"),
                                   QStringLiteral("PM2.5 stayed at or above 35 µg/m³ for 10 "
                                                  "minutes. Open Nimbral to check your "
                                                  "purifier.")}));
}

TEST_F(AirAlertTest, ARunIsEndedByAnyReadingThatDoesNotCount) {
    const struct {
        const char* what;
        std::function<DeviceSnapshot(double now)> snapshot;
    } breaks[] = {
        {"below the threshold",
         [](double now) {
             return particles(now, "34.9");
         }},
        {"observed 91 s ago",
         [](double now) {
             return particles(now - 91.0);
         }},
        {"observed in the future",
         [](double now) {
             return particles(now + 1.0);
         }},
        {"no PM2.5 observation",
         [](double now) {
             DeviceSnapshot s = particles(now);
             s.sensorObservedAt.clear();
             return s;
         }},
        {"disconnected",
         [](double now) {
             DeviceSnapshot s = particles(now);
             s.connected = false;
             return s;
         }},
    };
    for (const auto& b : breaks) {
        // A fresh evaluator for each case keeps runs and last-sent stamps from leaking between
        // cases.
        evaluator = AirAlertEvaluator();
        // Eleven high readings from 0 to 300 s are too short for a 600 s run.
        EXPECT_TRUE(particleAlertsAt(every(30.0, 0.0, 300.0)).empty()) << b.what;
        // The breaking reading at 330 ends the run and gives no alert of its own.
        EXPECT_TRUE(evaluate(b.snapshot(kNoon + 330.0), kNoon + 330.0).isEmpty()) << b.what;
        // A new run starts at 360, so the alert comes at 960 = 360 + 600 instead of at 600.
        EXPECT_EQ(particleAlertsAt(every(30.0, 360.0, 960.0)), std::vector<double>{960.0})
            << b.what;
    }
}

TEST_F(AirAlertTest, AGapOfMoreThan90SecondsRestartsTheRun) {
    // Readings 90 s apart keep the run going; 630 is the first of 0, 90, ..., 630 that lies at
    // least 600 s after 0.
    EXPECT_EQ(particleAlertsAt(every(90.0, 0.0, 630.0)), std::vector<double>{630.0});
    evaluator = AirAlertEvaluator();
    std::vector<double> times{0.0};
    for (double t : every(30.0, 91.0, 700.0)) {
        times.push_back(t);
    }
    // The 91 s gap from 0 to 91 restarts the run at 91, so the alert comes at 691 = 91 + 600.
    EXPECT_EQ(particleAlertsAt(times), std::vector<double>{691.0});
}

TEST_F(AirAlertTest, TheThresholdItselfCountsAsHigh) {
    // With zero sustained minutes a single high reading alerts at once, which leaves only the
    // threshold comparison to test.
    settings.sustainedMinutes = 0;
    EXPECT_EQ(keysOf(evaluate(particles(kNoon, "34.9"), kNoon)), QStringList{});
    // 35 equals the default threshold and alerts, while 34.9 just below it does not.
    EXPECT_EQ(keysOf(evaluate(particles(kNoon + 30.0, "35"), kNoon + 30.0)),
              QStringList{kParticleKey});
}

TEST_F(AirAlertTest, ChangingThresholdMinutesOrSwitchRestartsEveryRun) {
    // Builds a `before` hook that applies the edit only at t = 300.
    const auto change = [&](std::function<void()> edit) {
        return [edit](double t) {
            if (t == 300.0) {
                edit();
            }
        };
    };
    // A quiet-hours edit is not a change of threshold, minutes or switch, so the run begun at 0
    // still alerts at 600.
    EXPECT_EQ(particleAlertsAt(every(30.0, 0.0, 900.0), change([&] { settings.quietEnd = 7; })),
              std::vector<double>{600.0});
    evaluator = AirAlertEvaluator();
    // Raising the threshold to 36 at 300 restarts the run there, even though 40 still counts as
    // high, so the alert moves to 900 = 300 + 600.
    EXPECT_EQ(particleAlertsAt(every(30.0, 0.0, 900.0), change([&] { settings.threshold = 36.0; })),
              std::vector<double>{900.0});
}

TEST_F(AirAlertTest, BodyWritesWholeNumbersInEveryLocale) {
    // Switches the process to a German locale, whose decimal separator is a comma, for the
    // lifetime of this object.
    test::GermanLocale german;
    ASSERT_TRUE(german.active()) << "de_DE.UTF-8 is not generated; run scripts/setup";
    settings.sustainedMinutes = 0;
    const struct {
        double threshold;
        std::int64_t minutes;
        const char* expected;
    } cases[] = {
        {35.9, 15, "PM2.5 stayed at or above 35 µg/m³ for 15 minutes."},
        {35.0, 0, "PM2.5 stayed at or above 35 µg/m³ for 0 minutes."},
        {-0.5, 0, "PM2.5 stayed at or above 0 µg/m³ for 0 minutes."},
        {1e20, 0, "PM2.5 stayed at or above 100000000000000000000 µg/m³ for 0 minutes."},
    };
    // t keeps rising across all cases, so every case's readings are new observations.
    double t = kNoon;
    // The expected texts show the threshold cut to its whole part: 35.9 prints as 35 and -0.5 as
    // 0, while 1e20 prints in full digits with no exponent and no group separators.
    for (const auto& c : cases) {
        evaluator = AirAlertEvaluator();
        settings.threshold = c.threshold;
        settings.sustainedMinutes = c.minutes;
        QList<AirAlert> alerts;
        // Feeds minutes + 1 readings one minute apart, so the last one closes a run of exactly
        // c.minutes; for 15 minutes that is 16 readings spanning 900 s.
        for (std::int64_t minute = 0; minute <= c.minutes; ++minute, t += 60.0) {
            // A reading of 1e21 is above every threshold in the table, including 1e20.
            alerts = evaluate(particles(t, "1e21"), t);
        }
        ASSERT_EQ(alerts.size(), 1) << c.expected;
        EXPECT_TRUE(alerts[0].body.startsWith(QString::fromUtf8(c.expected))) << c.expected;
    }
    // A threshold that is not a number never qualifies, and nothing fails.
    settings.threshold = std::numeric_limits<double>::quiet_NaN();
    EXPECT_TRUE(evaluate(particles(t), t).isEmpty());
}

TEST_F(AirAlertTest, QuietHoursHoldAlertsBackAcrossADaylightSavingChange) {
    // Berlin springs from 02:00 CET to 03:00 CEST at 01:00 UTC on 29 March 2026; the quiet
    // period ends at 08:00 CEST, which is 06:00 UTC.
    calendar = Calendar("Europe/Berlin");
    const double evening = 1'774'731'600.0; // 2026-03-28 21:00 UTC, 22:00 CET
    const double sixUtc = 1'774'764'000.0;  // 2026-03-29 06:00 UTC, 08:00 CEST
    std::vector<double> alerts;
    // Steps one minute at a time through the night. The high run builds during quiet hours, so the
    // first minute outside them alerts at once, and the hourly limit holds back the rest of the
    // half hour.
    for (double at = evening; at <= sixUtc + 1800.0; at += 60.0) {
        if (!evaluate(particles(at), at).isEmpty()) {
            alerts.push_back(at);
        }
    }
    EXPECT_EQ(alerts, std::vector<double>{sixUtc});
}

TEST_F(AirAlertTest, LowFiltersAlertOncePerDayHepaFirst) {
    // HEPA at 10% and carbon at 0% are both within the limit, and the two alerts come back with
    // HEPA first.
    const QList<AirAlert> both = evaluate(filters(kNoon, "0010", "0000"), kNoon);
    ASSERT_EQ(both.size(), 2);
    EXPECT_EQ(both[0], (AirAlert{kHepaKey, QStringLiteral("Check your HEPA filter"),
                                 QStringLiteral("Your purifier reports 10% remaining filter life. "
                                                "Check MyDyson for replacement instructions.")}));
    EXPECT_EQ(both[1].key, kCarbonKey);
    EXPECT_EQ(both[1].title, QStringLiteral("Check your Carbon filter"));
    EXPECT_TRUE(both[1].body.startsWith(QStringLiteral("Your purifier reports 0% remaining")));

    // Filter alerts repeat no sooner than a day: one second short of 86,400 s gives nothing, while
    // exactly 86,400 s later both alerts return.
    const double nextDay = kNoon + 86'400.0;
    EXPECT_TRUE(evaluate(filters(nextDay - 1.0, "0010", "0000"), nextDay - 1.0).isEmpty());
    EXPECT_EQ(keysOf(evaluate(filters(nextDay, "0010", "0000"), nextDay)),
              (QStringList{kHepaKey, kCarbonKey}));
}

TEST_F(AirAlertTest, FilterValuesMustBeFreshWholeNumbersWithinTheLimit) {
    // Every value here must be refused. 11 is above the 10% limit, negatives and letters are
    // rejected, and padding or a decimal point make the value not a whole number. Carbon at 100
    // never alerts, so the result is empty.
    for (const char* value : {"0011", "-1", "-0001", "abc", "", " 5", "5 ", "10.0"}) {
        AirAlertEvaluator fresh;
        EXPECT_TRUE(
            fresh.evaluate(filters(kNoon, value, "0100"), settings, kNoon, calendar).isEmpty())
            << value;
    }

    DeviceSnapshot disconnected = filters(kNoon, "0001", "0001");
    disconnected.connected = false;
    DeviceSnapshot staleHepa = filters(kNoon, "0001", "0001");
    // Only the HEPA key is stale, which shows that freshness is checked per key.
    staleHepa.stateObservedAt[QStringLiteral("hflr")] = kNoon - 91.0;
    const struct {
        const char* what;
        DeviceSnapshot snapshot;
        double now;
        QStringList expected;
    } cases[] = {
        {"disconnected", disconnected, kNoon, {}},
        {"state report 91 s old", filters(kNoon - 91.0, "0001", "0001"), kNoon, {}},
        {"state report 90 s old",
         filters(kNoon - 90.0, "0001", "0001"),
         kNoon,
         {kHepaKey, kCarbonKey}},
        {"HEPA observation stale", staleHepa, kNoon, {kCarbonKey}},
        {"quiet hours", filters(kNoon - 43'200.0, "0001", "0001"), kNoon - 43'200.0, {}},
    };
    // Twelve hours before noon is midnight UTC, inside the default quiet hours, which is why the
    // last case expects nothing.
    for (const auto& c : cases) {
        AirAlertEvaluator fresh;
        EXPECT_EQ(keysOf(fresh.evaluate(c.snapshot, settings, c.now, calendar)), c.expected)
            << c.what;
    }
}

TEST_F(AirAlertTest, LastSentIsRestoredAndOnlyReturnedKeysAreStamped) {
    // Restores stamps, including one for another device, which must pass through untouched.
    evaluator.setLastSent({{kHepaKey, kNoon - 100.0}, {QStringLiteral("other:pm25"), 5.0}});
    settings.sustainedMinutes = 0;
    DeviceSnapshot both = filters(kNoon, "0001", "0001");
    both.sensors = particles(kNoon).sensors;
    both.sensorObservedAt = particles(kNoon).sensorObservedAt;
    both.sensorsAt = kNoon;
    // HEPA was sent 100 s ago, inside its day, so only PM2.5 and carbon return, with PM2.5 listed
    // first.
    EXPECT_EQ(keysOf(evaluate(both, kNoon)), (QStringList{kParticleKey, kCarbonKey}));
    // Only the returned keys receive the new stamp kNoon; the restored HEPA and other-device
    // stamps stay as they were.
    EXPECT_EQ(evaluator.lastSent(), (QMap<QString, double>{{kHepaKey, kNoon - 100.0},
                                                           {QStringLiteral("other:pm25"), 5.0},
                                                           {kParticleKey, kNoon},
                                                           {kCarbonKey, kNoon}}));
}

} // namespace
} // namespace nimbral
