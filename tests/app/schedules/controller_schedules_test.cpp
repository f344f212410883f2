/*
 * Drives the controller's schedule handling against fake purifier services, a fake wall clock and
 * a manual scheduler. It checks four things: adding, toggling and removing schedules reaches the
 * schedules file; a due run is sent once in its minute, even across a restart; a missed minute is
 * reported rather than run late; and a schedules file that cannot be written or read blocks every
 * run. Assertions read the file through a fresh store, so they see what was written and not the
 * controller's copy. The restart check builds a new controller with make() and relies on the run
 * recorded in the file.
 */
#include "tests/app/presets/restartable_controller.h"

#include "app/controller/controller_texts.h"
#include "core/calendar/calendar.h"
#include "tests/app/devices/device_manager_fixture.h"
#include "tests/support/file_content.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

namespace nimbral {
namespace {

const QString kScheduleSerial = QStringLiteral("NK6-EU-AAA0001A");
// The state the fake purifier reports after pairing has night mode ("nmod") off, so a night-mode
// request differs from what it shows.
const QJsonObject kScheduleState{
    {"fpwr", "ON"}, {"auto", "OFF"}, {"fnsp", "0004"}, {"nmod", "OFF"}};

// A night-mode schedule for the purifier at the local hour and minute of `at`.
WeeklySchedule nightAt(double at, const QString& title = QStringLiteral("Night")) {
    // The local fields make the schedule due in the local minute that contains `at`, and the
    // weekdays 1 to 7 make it due on every day.
    const Calendar::Fields local = Calendar().fields(at);
    ControlRequest request;
    request.action = QStringLiteral("set_night_mode");
    request.enabled = true;
    request.speed = 4;
    return WeeklySchedule(kScheduleSerial, title, {1, 2, 3, 4, 5, 6, 7}, local.hour, local.minute,
                          request);
}

class ControllerSchedulesTest : public test::RestartableController {
protected:
    // Pairs and selects the purifier once the controller is built, so a test that needs a
    // particular wall time sets the clock before calling this.
    Controller& live() {
        make();
        pairAndSelect({test::purifier(kScheduleSerial)}, kScheduleSerial, kScheduleState);
        return *controller;
    }
    // Counts the set calls on the most recent link for the purifier, so after the restart the
    // count starts again at zero.
    int sets() { return static_cast<int>(services->latest(kScheduleSerial)->calls.sets.size()); }
    QList<WeeklySchedule> stored() { return ScheduleStore(dataDirectory()).load(); }
};

TEST_F(ControllerSchedulesTest, AddToggleAndRemoveGoThroughTheFile) {
    Controller& c = live();
    WeeklySchedule other = nightAt(time.clock.wallNow());
    other.deviceID = QStringLiteral("NK6-EU-OTHER01A");
    // A schedule for a purifier that is not selected is refused before anything is written, so no
    // file exists yet.
    EXPECT_FALSE(c.addSchedule(other)); // not the selected purifier
    EXPECT_FALSE(QFile::exists(schedulesFile()));

    // An empty title makes the schedule invalid, and the refusal shows the not-saved feedback.
    WeeklySchedule invalid = nightAt(time.clock.wallNow(), QString());
    EXPECT_FALSE(c.addSchedule(invalid));
    EXPECT_EQ(c.dashboard().feedback(), controller_texts::schedulesNotSaved());
    EXPECT_FALSE(QFile::exists(schedulesFile()));

    // An hour ahead, so the schedule does not fall due while the test runs.
    const WeeklySchedule night = nightAt(time.clock.wallNow() + 3600.0);
    ASSERT_TRUE(c.addSchedule(night));
    ASSERT_EQ(stored().size(), 1);
    EXPECT_EQ(stored()[0], night);

    // The clock moves on before the toggle, so the evaluatedAt check below shows that the toggle
    // stamped the time, not the add.
    time.clock.advance(120.0);
    c.toggleSchedule(night.id, false);
    ASSERT_EQ(stored().size(), 1);
    EXPECT_FALSE(stored()[0].enabled);
    EXPECT_EQ(stored()[0].evaluatedAt, time.clock.wallNow());
    EXPECT_EQ(c.dashboard().schedules()[0].enabled, false);

    c.removeSchedule(night.id);
    EXPECT_TRUE(stored().isEmpty());
    EXPECT_TRUE(c.dashboard().schedules().isEmpty());
}

TEST_F(ControllerSchedulesTest, ARunFiresOnceInItsMinuteAcrossTicksAndARestart) {
    // The clock stands two seconds into a local minute.
    const double minute = Calendar().startOfMinute(time.clock.wallNow()) + 60.0;
    time.clock.setWall(minute + 2.0);
    Controller& c = live();
    ASSERT_TRUE(c.addSchedule(nightAt(minute)));
    c.startScheduleTimer();
    // Four ticks in the minute: now, and three 15 s apart.
    c.runSchedules();
    EXPECT_EQ(stored()[0].result, QStringLiteral("Awaiting purifier confirmation"));
    // Three more ticks cover 45 s of the same minute, and the run still sends only once.
    scheduler.advance(15.0);
    scheduler.advance(15.0);
    scheduler.advance(15.0);
    EXPECT_EQ(sets(), 1);
    EXPECT_EQ(services->latest(kScheduleSerial)->calls.sets[0],
              (QMap<QString, QString>{{"nmod", "ON"}}));
    // This purifier never reports the change: after the session's 10 s the run has failed.
    EXPECT_EQ(stored()[0].result, controller_texts::scheduleNotConfirmed());

    // The app restarts within the same minute: the claim in the file holds.
    make();
    pairAndSelect({test::purifier(kScheduleSerial)}, kScheduleSerial, kScheduleState);
    controller->runSchedules();
    EXPECT_EQ(sets(), 0);
}

TEST_F(ControllerSchedulesTest, AMissedMinuteIsReportedAndNotRunLate) {
    // Two minutes after the start of the current minute. After the 200 s advance below, the clock
    // stands 20 to 80 s past the end of that minute.
    const double minute = Calendar().startOfMinute(time.clock.wallNow()) + 120.0;
    Controller& c = live();
    ASSERT_TRUE(c.addSchedule(nightAt(minute)));
    c.runSchedules();          // evaluated before its minute
    time.clock.advance(200.0); // asleep through it
    // The purifier is reachable again, so no set is sent only because the minute was missed.
    services->goLive(kScheduleSerial, kScheduleState);
    c.runSchedules();
    EXPECT_EQ(sets(), 0);
    EXPECT_EQ(
        stored()[0].result,
        QStringLiteral("Skipped while Nimbral was not running or the computer was unavailable"));
}

TEST_F(ControllerSchedulesTest, ADueRunIsNotSentWhenItsClaimCannotBeSaved) {
    const double minute = Calendar().startOfMinute(time.clock.wallNow()) + 60.0;
    // One second into the due minute, so the first run would send if the claim could be saved.
    time.clock.setWall(minute + 1.0);
    Controller& c = live();
    ASSERT_TRUE(c.addSchedule(nightAt(minute)));
    // A plain file where the data folder was.
    c.history().waitForIdle();
    ASSERT_TRUE(QDir(dataDirectory()).removeRecursively());
    test::putFileContent(dataDirectory(), "in the way");
    c.runSchedules();
    EXPECT_EQ(sets(), 0);
    EXPECT_EQ(c.dashboard().feedback(), controller_texts::schedulesNotSaved());
    EXPECT_FALSE(c.dashboard().schedules()[0].lastOccurrence); // the shown list is the old one
}

TEST_F(ControllerSchedulesTest, AnUnreadableFileIsKeptAndNothingIsScheduled) {
    const double minute = Calendar().startOfMinute(time.clock.wallNow()) + 60.0;
    time.clock.setWall(minute + 1.0);
    // Four texts must each count as unreadable: cut-off JSON, a valid entry padded with 1,048,577
    // spaces after its opening bracket, an array of 101 entries, and the same entry twice with one
    // id.
    const QJsonObject entry = nightAt(minute).toJson();
    QJsonArray many;
    for (int i = 0; i < 101; ++i) {
        QJsonObject each = nightAt(minute).toJson(); // a fresh id each
        many.append(each);
    }
    const QByteArray valid = QJsonDocument(QJsonArray{entry}).toJson(QJsonDocument::Compact);
    QByteArray huge = valid;
    huge.insert(1, QByteArray(1'048'577, ' '));
    const QByteArray texts[] = {
        "[{\"id\":",
        huge,
        QJsonDocument(many).toJson(QJsonDocument::Compact),
        QJsonDocument(QJsonArray{entry, entry}).toJson(QJsonDocument::Compact),
    };
    for (const QByteArray& text : texts) {
        SCOPED_TRACE(text.left(30).toStdString());
        // The old controller is destroyed before the file is rewritten, so it cannot write over
        // the text under test.
        controller.reset();
        ASSERT_TRUE(QDir().mkpath(dataDirectory()));
        test::putFileContent(schedulesFile(), text);
        Controller& c = make();
        EXPECT_FALSE(c.dashboard().schedulesWritable);
        EXPECT_EQ(c.dashboard().feedback(), controller_texts::schedulesUnreadable());
        EXPECT_TRUE(c.dashboard().schedules().isEmpty());
        pairAndSelect({test::purifier(kScheduleSerial)}, kScheduleSerial, kScheduleState);
        EXPECT_FALSE(c.addSchedule(nightAt(minute)));
        c.runSchedules();
        EXPECT_EQ(sets(), 0);
        // The unreadable file is left byte for byte as it was and is not replaced by an empty
        // list.
        EXPECT_EQ(test::fileContent(schedulesFile()), text);
    }
}

} // namespace
} // namespace nimbral
