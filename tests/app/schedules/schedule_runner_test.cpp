#include "app/coordinator/schedules/schedule_runner.h"

#include "app/coordinator/schedules/schedule_texts.h"
#include "core/calendar/calendar.h"
#include "tests/app/devices/device_manager_fixture.h"

#include <QJsonObject>

#include <gtest/gtest.h>

namespace nimbral {
namespace {

// A runner over a device manager on fakes, the manual scheduler and the fake clock, its file
// in the test's folder.
class ScheduleRunnerTest : public test::DeviceManagerFixture {
protected:
    ScheduleRunner& make() {
        start();
        runner =
            std::make_unique<ScheduleRunner>(*manager, dir.file(QStringLiteral("data")), scheduler);
        return *runner;
    }
    // A schedule of `serial` at the local minute the clock stands in.
    WeeklySchedule dueNow(const QString& serial) const {
        const Calendar::Fields local = Calendar().fields(time.clock.wallNow());
        ControlRequest request;
        request.action = QStringLiteral("set_power");
        request.enabled = true;
        return WeeklySchedule(serial, QStringLiteral("Now"), {1, 2, 3, 4, 5, 6, 7}, local.hour,
                              local.minute, request);
    }
    QList<WeeklySchedule> file() const {
        return ScheduleStore(dir.file(QStringLiteral("data"))).load();
    }

    std::unique_ptr<ScheduleRunner> runner;
};

TEST_F(ScheduleRunnerTest, ADueRunWaitsForReadinessIsClaimedInTheFileAndGetsItsOutcome) {
    time.clock.setWall(Calendar().startOfMinute(time.clock.wallNow()) + 62.0);
    ScheduleRunner& schedules = make();
    services.browser().resolve("438K_A", "10.0.0.7");
    manager->load({test::purifier("A")});
    services.goLive("A");
    struct Case {
        const char* name;
        WeeklySchedule schedule;
        QString result;
    };
    const Case cases[] = {
        // Confirmed when the purifier reports the change; refused at once by the manager
        // for a purifier not paired.
        {"paired", dueNow("A"), schedule_texts::scheduleConfirmed()},
        {"not paired", dueNow("GONE"), schedule_texts::scheduleNotConfirmed()},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(schedules.add(c.schedule)) << c.name;
    }
    int changes = 0;
    QObject::connect(&schedules, &ScheduleRunner::changed, [&] { ++changes; });

    schedules.start();
    scheduler.advance(ScheduleRunner::kInterval); // not ready: the launch's pairing is not in
    EXPECT_EQ(changes, 0);
    EXPECT_FALSE(file()[0].lastOccurrence);

    schedules.setReady(true);
    scheduler.advance(ScheduleRunner::kInterval);
    ASSERT_EQ(link("A").calls.sets.size(), 1u);
    QJsonObject on = test::FakeDeviceServices::defaultState();
    on.insert(QStringLiteral("fpwr"), QStringLiteral("ON"));
    services.goLive("A", on);
    for (qsizetype i = 0; i < file().size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_TRUE(file()[i].lastOccurrence);
        EXPECT_EQ(file()[i].result, cases[i].result);
        EXPECT_EQ(schedules.schedules()[i], file()[i]);
    }
    // The claim, then one outcome each.
    EXPECT_EQ(changes, 3);

    // Stopped: its next tick is gone.
    const size_t waiting = scheduler.scheduledCount();
    schedules.stop();
    EXPECT_EQ(scheduler.scheduledCount(), waiting - 1);
}

} // namespace
} // namespace nimbral
