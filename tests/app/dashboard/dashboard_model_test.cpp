/*
 * Tests DashboardModel's published fields and closures: the values a new model starts with, the
 * rule behind controlsReady, and which writes emit the changed signal. A fake clock is installed
 * so that a snapshot's stateAt can be placed at an exact age before the wall time that the model
 * reads. A QSignalSpy on changed records one DashboardField argument for each published write.
 * Closures and plain fields are checked to emit nothing.
 */
#include "app/coordinator/model/dashboard_model.h"
#include "tests/support/fake_clock.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace nimbral {
namespace {

using test::InstalledFakeClock;

// A minimal set_power request. It serves as the argument to the submit closure and as the action
// of the schedule built below.
ControlRequest powerRequest() {
    ControlRequest request;
    request.action = QStringLiteral("set_power");
    request.enabled = true;
    return request;
}

TEST(DashboardModelTest, StartsWithTheInitialValuesAndInertClosures) {
    DashboardModel model;
    EXPECT_TRUE(model.devices().isEmpty());
    EXPECT_EQ(model.selected(), QString());
    EXPECT_FALSE(model.snapshot().has_value());
    EXPECT_TRUE(model.samples().empty());
    EXPECT_EQ(model.account(), QStringLiteral("Loading saved pairing…"));
    EXPECT_EQ(model.connection(), QStringLiteral("Searching your network…"));
    EXPECT_TRUE(model.loading());
    EXPECT_FALSE(model.busy());
    EXPECT_FALSE(model.connecting());
    EXPECT_EQ(model.connectionPreference(), ConnectionPreference::local);
    EXPECT_EQ(model.alertSettings(), AirAlertSettings());
    // Comparing against both a default AirAlertSettings and the literal 35.0 makes a change to the
    // default threshold show up here.
    EXPECT_EQ(model.alertSettings().threshold, 35.0);
    EXPECT_FALSE(model.notificationPermissionPending());
    EXPECT_EQ(model.notificationStatus(), QStringLiteral("Alerts are optional."));
    EXPECT_FALSE(model.automaticUpdates());
    EXPECT_EQ(model.commandOutcome(), QStringLiteral("info"));
    EXPECT_FALSE(model.remoteAvailable());
    EXPECT_TRUE(model.presets().isEmpty());
    EXPECT_TRUE(model.schedules().isEmpty());
    // schedulesWritable is read as a plain field, not called. It starts true even though the
    // default addSchedule refuses.
    EXPECT_TRUE(model.schedulesWritable);
    EXPECT_FALSE(model.feedback().has_value());
    EXPECT_FALSE(model.loginEnabled());
    EXPECT_FALSE(model.controlsReady());

    // Every closure can be called before the controller installs its own, and changes
    // nothing; the schedule one refuses.
    QSignalSpy spy(&model, &DashboardModel::changed);
    model.saveAlerts(AirAlertSettings());
    model.checkUpdates();
    model.setAutomaticUpdates(true);
    model.settings();
    model.setConnectionPreference(ConnectionPreference::cloud);
    model.savePreset(QStringLiteral("Sleep"));
    model.deletePreset(Uuid::generate());
    model.toggleSchedule(Uuid::generate(), false);
    model.removeSchedule(Uuid::generate());
    model.clearHistory();
    model.exportHistory();
    model.submit(powerRequest());
    model.select(QStringLiteral("AB-CD"));
    model.send(QStringLiteral("set_power"), true, std::nullopt);
    model.pair();
    model.connectDevice();
    model.refresh();
    model.systemControls();
    model.mcp();
    model.privacy();
    model.forget();
    model.login(true);
    WeeklySchedule schedule(QStringLiteral("AB-CD"), QStringLiteral("Morning"), {2}, 7, 0,
                            powerRequest());
    // The default addSchedule closure returns false, so a caller sees the save as rejected.
    EXPECT_FALSE(model.addSchedule(schedule));
    // No default closure, select and setConnectionPreference included, writes a published field,
    // so the spy stays empty.
    EXPECT_EQ(spy.count(), 0);
    EXPECT_FALSE(model.automaticUpdates());
    EXPECT_EQ(model.connectionPreference(), ConnectionPreference::local);
    EXPECT_EQ(model.selected(), QString());
}

TEST(DashboardModelTest, ControlsAreReadyOnlyForAConnectedSnapshotWithFreshState) {
    InstalledFakeClock fake;
    // Every stateAt below is an offset from this fixed time, so each case's age is exact.
    double now = fake.clock.wallNow();
    struct Case {
        const char* name;
        bool present;
        bool connected;
        std::optional<double> stateAge;
        bool ready;
    };
    // The 90 and 91 second rows pin the freshness limit as inclusive: stateAt = now - 90 is ready,
    // now - 91 is not.
    const Case cases[] = {
        {"no snapshot", false, false, std::nullopt, false},
        {"not connected, fresh state", true, false, 1.0, false},
        {"connected, no state yet", true, true, std::nullopt, false},
        {"connected, state 91 s old", true, true, 91.0, false},
        {"connected, state 90 s old", true, true, 90.0, true},
        {"connected, fresh state", true, true, 0.0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new model for each case, so a snapshot from an earlier case cannot leak in.
        DashboardModel model;
        if (c.present) {
            DeviceSnapshot snapshot(QStringLiteral("AB-CD"), QStringLiteral("Bedroom"));
            snapshot.connected = c.connected;
            if (c.stateAge) {
                snapshot.stateAt = now - *c.stateAge;
            }
            model.snapshot = snapshot;
        }
        EXPECT_EQ(model.controlsReady(), c.ready);
        model.busy = true; // busy is the controls' own concern
        EXPECT_EQ(model.controlsReady(), c.ready);
    }
}

TEST(DashboardModelTest, EveryPublishedWriteIsAnnouncedEvenWithTheSameValue) {
    DashboardModel model;
    QSignalSpy spy(&model, &DashboardModel::changed);
    // takeFirst pops the oldest recorded emission. Successive calls therefore walk the writes in
    // the order they happened and drain the spy.
    auto last = [&] {
        return spy.takeFirst().at(0).value<DashboardField>();
    };

    model.busy = false; // the value it already holds
    // Writing the value the field already holds still emits once.
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(last(), DashboardField::busy);
    model.feedback = std::nullopt;
    model.feedback = QStringLiteral("Saved.");
    // Both feedback writes emit, the nullopt one as well, giving two entries that are both
    // feedback.
    ASSERT_EQ(spy.count(), 2);
    EXPECT_EQ(last(), DashboardField::feedback);
    EXPECT_EQ(last(), DashboardField::feedback);
    model.devices = QList<DeviceEntry>{{QStringLiteral("A"), QStringLiteral("Hall")}};
    model.selected = QStringLiteral("A");
    model.loginEnabled = true;
    // Three writes to three fields give three emissions, in write order.
    ASSERT_EQ(spy.count(), 3);
    EXPECT_EQ(last(), DashboardField::devices);
    EXPECT_EQ(last(), DashboardField::selected);
    EXPECT_EQ(last(), DashboardField::loginEnabled);
    EXPECT_EQ(model.selected(), QStringLiteral("A"));

    // Plain fields and closures are bookkeeping: nobody redraws for them.
    model.schedulesWritable = false;
    model.select = [](const QString&) {
    };
    // The earlier takeFirst calls emptied the spy, so any emission from the two writes above would
    // show here.
    EXPECT_EQ(spy.count(), 0);
}

} // namespace
} // namespace nimbral
