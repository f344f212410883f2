// Presets and scheduled runs against mosquitto and the simulated purifier: the controller on
// real links, a fake clock and a manual scheduler.
#include "app/controller/controller.h"
#include "tests/app/controller/controller_options.h"
#include "app/coordinator/presets/preset_runner.h"
#include "app/controller/controller_texts.h"
#include "core/calendar/calendar.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_device_services.h"
#include "tests/support/fake_notification_server.h"
#include "tests/support/loopback_address.h"
#include "tests/support/manual_scheduler.h"
#include "tests/support/mosquitto_broker.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/simulated_purifier.h"

#include <QTest>

#include <gtest/gtest.h>

namespace nimbral {
namespace {

// The same serial, product and credential go to the broker's account list, the simulated purifier
// and the pairing, so all three must match for the purifier to connect and be recognised.
const QString kRunnerSerial = QStringLiteral("NK6-EU-RUN0001A");
const QString kRunnerProduct = QStringLiteral("438K");
const QString kRunnerCredential = QStringLiteral("cnVubmVyLWNyZWRlbnRpYWw=");

// Each test gets its own mosquitto broker and simulated purifier, started in SetUp, and builds
// controllers with make(). The purifier object outlives every controller, so its command log spans
// a simulated restart.
class PresetRunnerPeerTest : public ::testing::Test {
protected:
    // The manual scheduler runs on the fake clock, which is why time is declared before scheduler.
    PresetRunnerPeerTest() : scheduler(time.clock) {}

    void SetUp() override {
        broker = std::make_unique<test::MosquittoBroker>(
            scratch.path(), test::MosquittoBroker::Options{
                                address.address(), {{kRunnerSerial, kRunnerCredential}}, {}});
        ASSERT_TRUE(broker->start());
        // The purifier starts with power off, speed 0002 and night and oscillation off. fourSteps
        // returns it to this state after capturing a preset.
        purifier = std::make_unique<test::SimulatedPurifier>(test::SimulatedPurifier::Options{
            address.address(),
            test::MosquittoBroker::kPort,
            kRunnerProduct,
            kRunnerSerial,
            kRunnerCredential,
            {{"fpwr", "OFF"}, {"auto", "OFF"}, {"fnsp", "0002"}, {"nmod", "OFF"}, {"oson", "OFF"}},
            {}});
        ASSERT_TRUE(purifier->start());
    }

    // A controller over the test's folder, its purifier live and selected.
    Controller& make() {
        // Any earlier controller is destroyed first. The schedule test calls make twice to stand
        // for a restart over the same config and data folders.
        controller.reset();
        auto deviceServices = [this] {
            return services.takeWithRealLinks();
        };
        Controller::Options options = test::controllerOptions(
            scratch.file(QStringLiteral("config/Nimbral.conf")),
            scratch.file(QStringLiteral("data/Nimbral")), deviceServices, notificationCalls);
        options.scheduler = scheduler;
        controller = std::make_unique<Controller>(options);
        controller->configureDashboard();
        // Drawn at once on every notice (start() draws on the next turn).
        QObject::connect(&controller->devices(), &DeviceManager::devicesChanged,
                         [this] { controller->update(); });
        QObject::connect(&controller->devices(), &DeviceManager::snapshotChanged,
                         [this] { controller->update(); });
        controller->devices().start({});
        // The browser is told that the service name "438K_NK6-EU-RUN0001A" (product, underscore,
        // serial) sits at the loopback address the broker listens on.
        services.browser().resolve(kRunnerProduct + QLatin1Char('_') + kRunnerSerial,
                                   address.address());
        // One paired device named "Study", loaded with no error, as after the keyring read.
        controller->pairingLoaded(
            PairingLoad{QList<PairedDevice>{PairedDevice(kRunnerSerial, QStringLiteral("Study"),
                                                         kRunnerProduct, kRunnerCredential)},
                        std::nullopt});
        // The wait ends only once the session is connected and has received a state, so the
        // selection below and the captures in fourSteps see real values.
        EXPECT_TRUE(QTest::qWaitFor(
            [this] {
                const auto session = controller->devices().session(kRunnerSerial);
                return session && session->snapshot().connected && session->snapshot().stateAt;
            },
            30'000));
        controller->select(kRunnerSerial);
        return *controller;
    }

    // The data keys of every STATE-SET the purifier received, in order.
    QList<QStringList> stateSets() const {
        // QJsonObject::keys() comes back sorted, which is why a speed step with Auto off and power
        // on appears as {"auto", "fnsp", "fpwr"}.
        QList<QStringList> sets;
        for (const QJsonObject& command : purifier->commands()) {
            if (command.value(QStringLiteral("msg")) == QStringLiteral("STATE-SET")) {
                sets.append(command.value(QStringLiteral("data")).toObject().keys());
            }
        }
        return sets;
    }
    // Polls for up to 30 seconds, since the dashboard's feedback changes only after replies come
    // back over the broker.
    bool feedbackIs(const QString& text) {
        return QTest::qWaitFor([&] { return controller->dashboard().feedback() == text; }, 30'000);
    }
    // A preset of four steps: power on, speed 6, night on, oscillation on.
    ControlPreset fourSteps() {
        // The preset is captured from the controller's own snapshot of the target state. The
        // purifier is then put back and the test waits for nmod OFF, so every one of the four
        // steps has something to change when the preset is applied.
        purifier->setState(
            {{"fpwr", "ON"}, {"auto", "OFF"}, {"fnsp", "0006"}, {"nmod", "ON"}, {"oson", "ON"}});
        controller->devices().session(kRunnerSerial)->refresh();
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return controller->dashboard().snapshot()->state.value("nmod") == "ON"; },
            30'000));
        std::optional<ControlPreset> preset =
            ControlPreset::capture(QStringLiteral("Evening"), *controller->dashboard().snapshot());
        purifier->setState(
            {{"fpwr", "OFF"}, {"auto", "OFF"}, {"fnsp", "0002"}, {"nmod", "OFF"}, {"oson", "OFF"}});
        controller->devices().session(kRunnerSerial)->refresh();
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return controller->dashboard().snapshot()->state.value("nmod") == "OFF"; },
            30'000));
        EXPECT_TRUE(preset);
        return *preset;
    }

    test::InstalledFakeClock time;
    test::ManualScheduler scheduler;
    test::LoopbackAddress address{60, 69};
    test::ScratchDir scratch;
    std::unique_ptr<test::MosquittoBroker> broker;
    std::unique_ptr<test::SimulatedPurifier> purifier;
    test::FakeDeviceServices services{scheduler};
    test::FakeNotificationServer::Calls notificationCalls;
    std::unique_ptr<Controller> controller;
};

// Each step is its own STATE-SET, and the order of the list shows that no step is sent before the
// previous one is confirmed.
TEST_F(PresetRunnerPeerTest, APresetSendsEachStepAfterThePurifierConfirmedThePrevious) {
    make();
    const ControlPreset preset = fourSteps();
    ASSERT_EQ(preset.requests.size(), 4);
    controller->presets().apply(preset);
    ASSERT_TRUE(feedbackIs(controller_texts::presetConfirmed()));
    EXPECT_EQ(controller->dashboard().commandOutcome(), QStringLiteral("success"));
    EXPECT_FALSE(controller->dashboard().busy());
    // Speed goes with Auto off and power on, as the purifier takes it.
    EXPECT_EQ(stateSets(),
              (QList<QStringList>{{"fpwr"}, {"auto", "fnsp", "fpwr"}, {"nmod"}, {"oson"}}));
}

// With nmod ignored and the purifier applying only part of each command, the third set is sent but
// never confirmed. Advancing by the session timeout makes that step fail, and the preset ends
// there with a failure outcome.
TEST_F(PresetRunnerPeerTest, AStepThePurifierIgnoresStopsThePresetThere) {
    make();
    const ControlPreset preset = fourSteps();
    purifier->setIgnoredKeys({QStringLiteral("nmod")});
    purifier->setBehaviour(test::SimulatedPurifier::Behaviour::ApplyPartly);
    controller->presets().apply(preset);
    ASSERT_TRUE(QTest::qWaitFor([&] { return stateSets().size() == 3; }, 30'000));
    scheduler.advance(DeviceManager::kSessionTimeout); // the session gives up on night mode
    ASSERT_TRUE(feedbackIs(controller_texts::presetStopped()));
    EXPECT_EQ(controller->dashboard().commandOutcome(), QStringLiteral("failure"));
    QTest::qWait(200); // oscillation is never sent
    EXPECT_EQ(stateSets(), (QList<QStringList>{{"fpwr"}, {"auto", "fnsp", "fpwr"}, {"nmod"}}));
}

// The selection changes right after apply, before the first step is confirmed. Only the power step
// has been sent by then, and the preset stops instead of sending the next one.
TEST_F(PresetRunnerPeerTest, ASelectionChangeStopsThePresetAtItsNextStep) {
    make();
    const ControlPreset preset = fourSteps();
    controller->presets().apply(preset);
    controller->selectionChanged();
    ASSERT_TRUE(feedbackIs(controller_texts::presetSelectionChanged()));
    EXPECT_FALSE(controller->dashboard().busy());
    EXPECT_EQ(stateSets(), (QList<QStringList>{{"fpwr"}}));
}

TEST_F(PresetRunnerPeerTest, AScheduleRunsOnceInItsMinuteThroughTicksAndARestart) {
    // minute is the start of the next minute, and the wall clock is moved 2 seconds into it. For
    // example, 10:15:30 gives a target of 10:16:00 and a wall time of 10:16:02, so the schedule is
    // due on the first run.
    const double minute = Calendar().startOfMinute(time.clock.wallNow()) + 60.0;
    time.clock.setWall(minute + 2.0);
    make();
    const Calendar::Fields local = Calendar().fields(minute);
    ControlRequest request;
    request.action = QStringLiteral("set_night_mode");
    request.enabled = true;
    // Days 1 to 7 make the schedule due on any weekday, so the test does not depend on the date.
    const WeeklySchedule night(kRunnerSerial, QStringLiteral("Night"), {1, 2, 3, 4, 5, 6, 7},
                               local.hour, local.minute, request);
    ASSERT_TRUE(controller->addSchedule(night));
    controller->startScheduleTimer();
    controller->runSchedules();
    // The purifier confirms over the broker before the clock moves on.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return controller->dashboard().schedules()[0].result ==
                   controller_texts::scheduleConfirmed();
        },
        30'000));
    // Three more scheduler ticks must not send it again: the check at the end counts a single nmod
    // set.
    for (int tick = 0; tick < 3; ++tick) {
        scheduler.advance(ScheduleRunner::kInterval);
    }
    EXPECT_EQ(purifier->state().value("nmod"), QStringLiteral("ON"));

    // The new controller reads the same folder, so it must know the minute was already run. The
    // purifier's log still holds the first controller's command, so one entry in total means
    // nothing was sent again.
    make(); // a restart within the same minute
    controller->runSchedules();
    QTest::qWait(200);
    EXPECT_EQ(stateSets(), (QList<QStringList>{{"nmod"}}));
}

TEST_F(PresetRunnerPeerTest, AMinuteSpentAsleepIsReportedAndNothingIsSent) {
    // The target is two minutes past the start of the current minute, so it is 60 to 120 seconds
    // away. After 200 seconds the clock is past that whole minute: from 10:15:30 the target is
    // 10:17:00 and the second run happens at 10:18:50.
    const double minute = Calendar().startOfMinute(time.clock.wallNow()) + 120.0;
    make();
    const Calendar::Fields local = Calendar().fields(minute);
    ControlRequest request;
    request.action = QStringLiteral("set_power");
    request.enabled = true;
    ASSERT_TRUE(controller->addSchedule(WeeklySchedule(kRunnerSerial, QStringLiteral("Wake"),
                                                       {1, 2, 3, 4, 5, 6, 7}, local.hour,
                                                       local.minute, request)));
    // This first run comes before the minute and sends nothing. The second run finds the minute
    // already over and reports it as skipped.
    controller->runSchedules();
    time.clock.advance(200.0);
    controller->runSchedules();
    EXPECT_EQ(
        controller->dashboard().schedules()[0].result,
        QStringLiteral("Skipped while Nimbral was not running or the computer was unavailable"));
    QTest::qWait(200);
    EXPECT_TRUE(stateSets().isEmpty());
}

} // namespace
} // namespace nimbral
