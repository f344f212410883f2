/*
 * Tests the status card and the controls card against a DashboardModel whose send and submit
 * closures only record their calls. A fake clock makes a report's age decide exactly whether its
 * state is fresh. The fixture places both cards in one window. Each test writes a snapshot into
 * the model, lets the cards redraw with processEvents, then reads captions, enabled states,
 * tooltips and labels from children found by object name. The tests cover how reported values map
 * to words and switch states, the oscillation range and sleep timer rows, the single request each
 * control sends, the busy state, the editors, and the slider inside the main window.
 */
#include "app/windows/controls/control_tile.h"
#include "app/windows/controls/controls_card.h"
#include "app/windows/controls/status_card.h"
#include "app/windows/dashboard/main_window.h"
#include "app/windows/editors/oscillation_editor.h"
#include "app/windows/editors/sleep_timer_editor.h"
#include "tests/app/controls/control_fixtures.h"
#include "tests/app/dashboard/frame_screenshots.h"

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QToolButton>

#include <gtest/gtest.h>

#include <limits>

namespace nimbral {
namespace {

using test::ControlsModelFixture;
using test::SentAction;
using State = QMap<QString, QString>;

// These four hints appear as tooltips. kReconnect covers missing or stale state, kWait covers
// busy, kSend marks a usable control, and kUnsupported marks a missing key or a value the card
// does not accept.
const QString kReconnect = QStringLiteral("Reconnect to receive fresh device state.");
const QString kWait = QStringLiteral("Wait for the current command to finish.");
const QString kSend = QStringLiteral("Send a change and wait for device confirmation.");
const QString kUnsupported =
    QStringLiteral("This purifier has not reported support for this control.");

// Both cards over the fixture's model, shown in one window as the dashboard places them.
class ControlsCardGuiTest : public ::testing::Test, protected ControlsModelFixture {
protected:
    // The controls card is opened to its advanced section, so the extra rows are shown in the
    // window and in its screenshots.
    ControlsCardGuiTest() {
        auto* layout = new QHBoxLayout(&window_);
        status_ = new StatusCard(model, &window_);
        status_->setFixedWidth(205);
        controls_ = new ControlsCard(model, &window_);
        controls_->setAdvanced(true);
        layout->addWidget(status_, 0, Qt::AlignTop);
        layout->addWidget(controls_, 1);
        window_.resize(720, 640);
        window_.show();
    }
    // Lets the cards redraw, as they do once per turn.
    void settle() { QApplication::processEvents(); }

    // A missing object name fails the test with that name and returns null.
    template <typename T> T* child(const char* name) const {
        T* found = window_.findChild<T*>(QString::fromUtf8(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    ControlTile* tile(const char* name) const { return child<ControlTile>(name); }
    QCheckBox* toggle(const char* action) const { return child<QCheckBox>(action); }
    QString text(const char* name) const { return child<QLabel>(name)->text(); }

    // A fresh snapshot with a sleep timer reported `minutes` (a purifier text) ago 5 s.
    void reportTimer(State state, const QString& timer, bool inSensors = false) {
        // The timer's value and time, 5 s ago, are always set on the snapshot. With inSensors the
        // value is also placed under "sltm" in the sensors, while other callers put it in the
        // state themselves.
        DeviceSnapshot snapshot = this->snapshot(std::move(state));
        if (inSensors) {
            snapshot.sensors.insert(QStringLiteral("sltm"), timer);
        }
        snapshot.timerValue = timer;
        snapshot.timerAt = fake.clock.wallNow() - 5;
        model.snapshot = snapshot;
    }

    QWidget window_;
    StatusCard* status_ = nullptr;
    ControlsCard* controls_ = nullptr;
};

TEST_F(ControlsCardGuiTest, StatusAndTilesShowTheReportedState) {
    struct Case {
        const char* name;
        std::optional<State> state;
        double age;
        bool connected;
        const char* word;
        const char* caption;
        const char* powerWord;
        bool powerOn; // highlighted
        bool powerEnabled;
        QString powerHint;
        const char* autoWord;
        const char* hint;
    };
    // The status word is Purifying only for a fresh ON power value. Any other fresh state, even
    // with no power key, reads Standby. An age of 91 s exceeds the 90 s freshness limit, so the
    // stale case looks the same as having no snapshot or being disconnected.
    const Case cases[] = {
        {"no snapshot", std::nullopt, 5, true, "Unavailable", "Reconnect to receive live state",
         "—", false, false, kReconnect, "—",
         "Reconnect and wait for fresh state to enable controls."},
        {"on, manual", State{{"fpwr", "ON"}, {"auto", "OFF"}}, 5, true, "Purifying",
         "Manual airflow", "On", true, true, kSend, "Off",
         "Controls reflect confirmed device state. Unavailable controls are not reported by "
         "this model."},
        {"off, automatic", State{{"fpwr", "OFF"}, {"auto", "ON"}}, 5, true, "Standby",
         "Automatically adjusts airflow", "Off", false, true, kSend, "On",
         "Controls reflect confirmed device state. Unavailable controls are not reported by "
         "this model."},
        {"no power key", State{{"auto", "ON"}}, 5, true, "Standby", "Automatically adjusts airflow",
         "—", false, false, kUnsupported, "On",
         "Controls reflect confirmed device state. Unavailable controls are not reported by "
         "this model."},
        {"unknown power value", State{{"fpwr", "STBY"}, {"auto", "NONE"}}, 5, true, "Standby",
         "Manual airflow", "—", false, false, kUnsupported, "—",
         "Controls reflect confirmed device state. Unavailable controls are not reported by "
         "this model."},
        {"stale", State{{"fpwr", "ON"}, {"auto", "ON"}}, 91, true, "Unavailable",
         "Reconnect to receive live state", "—", false, false, kReconnect, "—",
         "Reconnect and wait for fresh state to enable controls."},
        {"disconnected", State{{"fpwr", "ON"}}, 5, false, "Unavailable",
         "Reconnect to receive live state", "—", false, false, kReconnect, "—",
         "Reconnect and wait for fresh state to enable controls."},
    };
    // All cases share one model, and each one overwrites the snapshot left by the previous case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.state) {
            DeviceSnapshot s = snapshot(*c.state, c.age);
            s.connected = c.connected;
            model.snapshot = s;
        } else {
            model.snapshot = std::nullopt;
        }
        settle();
        EXPECT_EQ(status_->stateWord(), QString::fromUtf8(c.word));
        EXPECT_EQ(status_->caption(), QString::fromUtf8(c.caption));
        // The power tile shows "—" and is disabled whenever its key is missing or holds anything
        // but ON or OFF. "STBY" gets the unsupported hint rather than the reconnect hint.
        ControlTile* power = tile("powerTile");
        EXPECT_EQ(power->caption(), QString::fromUtf8(c.powerWord));
        EXPECT_EQ(power->highlighted(), c.powerOn);
        EXPECT_EQ(power->isEnabled(), c.powerEnabled);
        EXPECT_EQ(power->toolTip(), c.powerHint);
        EXPECT_EQ(tile("autoTile")->caption(), QString::fromUtf8(c.autoWord));
        EXPECT_EQ(text("controlsHint"), QString::fromUtf8(c.hint));
        EXPECT_FALSE(child<QProgressBar>("busyIndicator")->isVisible());
        // A disabled control stays visible.
        EXPECT_TRUE(power->isVisible());
    }
    EXPECT_TRUE(sent.empty()) << "model writes call nothing";
    EXPECT_TRUE(submitted.empty());
}

TEST_F(ControlsCardGuiTest, SwitchesShowOnOnlyForFreshReportedOnValues) {
    struct Case {
        const char* name;
        State state;
        double age;
        const char* action;
        bool checked;
        bool enabled;
        QString hint;
    };
    // A switch is checked only when the report is fresh and holds the value the case uses for on:
    // OION for oscillation, ON for night mode. Monitoring accepts OFF but refuses "1" as
    // unsupported, and a missing key leaves the switch unchecked and disabled.
    const Case cases[] = {
        {"oscillating", {{"oson", "OION"}}, 5, "set_oscillation", true, true, kSend},
        {"not oscillating", {{"oson", "OIOF"}}, 5, "set_oscillation", false, true, kSend},
        {"night mode on", {{"nmod", "ON"}}, 5, "set_night_mode", true, true, kSend},
        {"night mode on, stale", {{"nmod", "ON"}}, 91, "set_night_mode", false, false, kReconnect},
        {"no airflow key", {{"nmod", "ON"}}, 5, "set_front_airflow", false, false, kUnsupported},
        {"monitoring as a number",
         {{"rhtm", "1"}},
         5,
         "set_continuous_monitoring",
         false,
         false,
         kUnsupported},
        {"monitoring off", {{"rhtm", "OFF"}}, 5, "set_continuous_monitoring", false, true, kSend},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        report(c.state, c.age);
        settle();
        QCheckBox* box = toggle(c.action);
        EXPECT_EQ(box->isChecked(), c.checked);
        EXPECT_EQ(box->isEnabled(), c.enabled);
        EXPECT_EQ(box->toolTip(), c.hint);
    }
}

// The range row reads osal and osau as signed 64-bit integers, taken in the order reported. It
// shows "low° → high°" followed by the difference high − low as the sweep, or a fixed direction
// when both ends are equal.
TEST_F(ControlsCardGuiTest, RangeAndTimerRowsFollowTheReport) {
    struct RangeCase {
        std::optional<QString> osal;
        std::optional<QString> osau;
        const char* text;
        bool enabled;
    };
    // Worked numbers: 0315 then 0045 gives 45 − 315 = −270, and "+0090" reads as 90. At the int64
    // extremes the expected sweep, ±18446744073709551615, is the exact difference beyond the
    // 64-bit range. A value past int64, an inner space, empty text, hex, NaN or a missing end all
    // give "Range unavailable" with Set disabled.
    const RangeCase ranges[] = {
        {"0045", "0315", "45° → 315° · 270° sweep", true},
        {"0180", "0180", "Fixed direction: 180°", true},
        {"0315", "0045", "315° → 45° · -270° sweep", true}, // taken as reported
        {"0400", "-5", "400° → -5° · -405° sweep", true},
        {"+0090", "0270", "90° → 270° · 180° sweep", true},
        {"9223372036854775807", "-9223372036854775808",
         "9223372036854775807° → -9223372036854775808° · -18446744073709551615° sweep", true},
        {"-9223372036854775808", "9223372036854775807",
         "-9223372036854775808° → 9223372036854775807° · 18446744073709551615° sweep", true},
        {"9223372036854775808", "0045", "Range unavailable", false},
        {"4 5", "0045", "Range unavailable", false},
        {"", "0045", "Range unavailable", false},
        {"0x10", "0045", "Range unavailable", false},
        {"NaN", "0045", "Range unavailable", false},
        {std::nullopt, "0045", "Range unavailable", false},
    };
    for (const RangeCase& c : ranges) {
        SCOPED_TRACE(c.text);
        State state;
        if (c.osal) {
            state.insert(QStringLiteral("osal"), *c.osal);
        }
        if (c.osau) {
            state.insert(QStringLiteral("osau"), *c.osau);
        }
        report(state);
        settle();
        EXPECT_EQ(text("rangeText"), QString::fromUtf8(c.text));
        EXPECT_EQ(child<QPushButton>("setRange")->isEnabled(), c.enabled);
    }
    // A valid range that is 91 s old is treated as unavailable all the same.
    report({{"osal", "0045"}, {"osau", "0315"}}, 91);
    settle();
    EXPECT_EQ(text("rangeText"), QStringLiteral("Range unavailable"));
    EXPECT_FALSE(child<QPushButton>("setRange")->isEnabled());

    struct TimerCase {
        const char* name;
        std::optional<QString> timer; // reported sltm, in the state unless inSensors
        bool inSensors;
        const char* text;
        bool enabled;
    };
    // OFF and "0000" both read Off. "0025" reads as 25 minutes whether it arrives in the state or
    // only in the sensors. An unreadable value still leaves Set enabled, while a timer that was
    // never reported disables it.
    const TimerCase timers[] = {
        {"off", "OFF", false, "Off", true},
        {"zero", "0000", false, "Off", true},
        {"running", "0025", false, "25 min remaining", true},
        {"running, sensors only", "0025", true, "25 min remaining", true},
        {"unreadable", "soon", false, "Unavailable", true},
        {"not reported", std::nullopt, false, "Unavailable", false},
    };
    for (const TimerCase& c : timers) {
        SCOPED_TRACE(c.name);
        if (!c.timer) {
            report({{"fpwr", "ON"}});
        } else if (c.inSensors) {
            reportTimer({{"fpwr", "ON"}}, *c.timer, true);
        } else {
            reportTimer({{"fpwr", "ON"}, {"sltm", *c.timer}}, *c.timer);
        }
        settle();
        EXPECT_EQ(text("timerText"), QString::fromUtf8(c.text));
        EXPECT_EQ(child<QPushButton>("setTimer")->isEnabled(), c.enabled);
    }
    // With no snapshot at all, the timer row turns unavailable and its button is disabled.
    model.snapshot = std::nullopt;
    settle();
    EXPECT_EQ(text("timerText"), QStringLiteral("Unavailable"));
    EXPECT_FALSE(child<QPushButton>("setTimer")->isEnabled());
}

TEST_F(ControlsCardGuiTest, EachControlSendsOneExactRequestAndShowsTheReportAgain) {
    // Every control has a usable value here, and each press should send the opposite of what is
    // reported. Because the send closure only records its call, the report is unchanged and each
    // control must go back to showing it.
    const State state{{"fpwr", "ON"}, {"auto", "OFF"}, {"nmod", "OFF"}, {"oson", "OION"},
                      {"fdir", "ON"}, {"rhtm", "OFF"}, {"fnsp", "0004"}};
    report(state);
    settle();
    // The slider is set to the reported 4, so Apply is expected to send speed 4.
    controls_->setSpeed(4);

    struct Case {
        const char* name;
        std::function<void()> press;
        SentAction expected;
        std::function<bool()> showsReport;
    };
    const Case cases[] = {
        {"power tile",
         [&] { tile("powerTile")->click(); },
         {"set_power", false, std::nullopt},
         [&] {
             return tile("powerTile")->caption() == QStringLiteral("On");
         }},
        {"auto tile",
         [&] { tile("autoTile")->click(); },
         {"set_auto_mode", true, std::nullopt},
         [&] {
             return tile("autoTile")->caption() == QStringLiteral("Off");
         }},
        {"night mode",
         [&] { toggle("set_night_mode")->click(); },
         {"set_night_mode", true, std::nullopt},
         [&] {
             return !toggle("set_night_mode")->isChecked();
         }},
        {"oscillation",
         [&] { toggle("set_oscillation")->click(); },
         {"set_oscillation", false, std::nullopt},
         [&] {
             return toggle("set_oscillation")->isChecked();
         }},
        {"airflow",
         [&] { toggle("set_front_airflow")->click(); },
         {"set_front_airflow", false, std::nullopt},
         [&] {
             return toggle("set_front_airflow")->isChecked();
         }},
        {"monitoring",
         [&] { toggle("set_continuous_monitoring")->click(); },
         {"set_continuous_monitoring", true, std::nullopt},
         [&] {
             return !toggle("set_continuous_monitoring")->isChecked();
         }},
        {"apply",
         [&] { child<QPushButton>("applySpeed")->click(); },
         {"set_fan_speed", std::nullopt, 4},
         [&] {
             return controls_->speed() == 4;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sent.clear();
        c.press();
        settle();
        // Exactly one request per press: the press must not send a duplicate or a follow-up.
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0], c.expected);
        EXPECT_TRUE(c.showsReport());
    }
    EXPECT_TRUE(submitted.empty());
}

TEST_F(ControlsCardGuiTest, ApplySendsTheSliderAsShown) {
    report({{"fpwr", "OFF"}, {"fnsp", "0400"}});
    settle();
    struct Case {
        double speed;
        int shown;
    };
    // The shown speed is clamped to 1–10 and rounded. For example, 400 and +∞ (and int64 max) show
    // 10, while 0, −5 and NaN show 1. Apply sends whatever is shown, never the raw value.
    const Case cases[] = {{7, 7},
                          {400, 10},
                          {0, 1},
                          {-5, 1},
                          {static_cast<double>(std::numeric_limits<std::int64_t>::max()), 10},
                          {std::numeric_limits<double>::quiet_NaN(), 1},
                          {std::numeric_limits<double>::infinity(), 10}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.speed);
        sent.clear();
        controls_->setSpeed(c.speed);
        EXPECT_EQ(text("speedValue"), QStringLiteral("%1 / 10").arg(c.shown));
        child<QPushButton>("applySpeed")->click();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0], (SentAction{"set_fan_speed", std::nullopt, c.shown}));
    }

    // Moving the slider sends nothing and tells the dashboard.
    sent.clear();
    // Dragging the slider only emits speedEdited with the new value and updates its label. It
    // sends nothing to the purifier.
    std::vector<double> edited;
    QObject::connect(controls_, &ControlsCard::speedEdited,
                     [&](double speed) { edited.push_back(speed); });
    child<QSlider>("speedSlider")->setValue(3);
    EXPECT_EQ(edited, std::vector<double>{3});
    EXPECT_EQ(text("speedValue"), QStringLiteral("3 / 10"));
    EXPECT_TRUE(sent.empty());
}

TEST_F(ControlsCardGuiTest, BusyDisablesEveryControl) {
    const State state{{"fpwr", "ON"},   {"auto", "OFF"}, {"nmod", "OFF"},  {"oson", "OION"},
                      {"fdir", "ON"},   {"rhtm", "OFF"}, {"fnsp", "0004"}, {"osal", "0045"},
                      {"osau", "0315"}, {"sltm", "OFF"}};
    report(state);
    settle();
    const char* switches[] = {"set_night_mode", "set_oscillation", "set_front_airflow",
                              "set_continuous_monitoring"};
    test::saveScreenshot(window_, QStringLiteral("controls-ready"));

    // While busy, every control is disabled with the wait hint, but values stay displayed: power
    // still reads On, oscillation stays checked and the range text is kept.
    model.busy = true;
    settle();
    EXPECT_TRUE(child<QProgressBar>("busyIndicator")->isVisible());
    EXPECT_FALSE(tile("powerTile")->isEnabled());
    EXPECT_FALSE(tile("autoTile")->isEnabled());
    EXPECT_EQ(tile("powerTile")->toolTip(), kWait);
    EXPECT_EQ(tile("powerTile")->caption(), QStringLiteral("On")) << "keeps showing its value";
    for (const char* action : switches) {
        SCOPED_TRACE(action);
        EXPECT_FALSE(toggle(action)->isEnabled());
        EXPECT_EQ(toggle(action)->toolTip(), kWait);
    }
    EXPECT_TRUE(toggle("set_oscillation")->isChecked());
    EXPECT_FALSE(child<QSlider>("speedSlider")->isEnabled());
    EXPECT_FALSE(child<QPushButton>("applySpeed")->isEnabled());
    EXPECT_FALSE(child<QPushButton>("setRange")->isEnabled());
    EXPECT_FALSE(child<QPushButton>("setTimer")->isEnabled());
    EXPECT_EQ(text("controlsHint"),
              QStringLiteral("Waiting for the purifier to confirm your change."));
    EXPECT_EQ(text("rangeText"), QStringLiteral("45° → 315° · 270° sweep"));
    test::saveScreenshot(window_, QStringLiteral("controls-busy"));

    // Clearing busy re-enables the controls and hides the busy indicator without sending anything.
    model.busy = false;
    settle();
    EXPECT_TRUE(tile("powerTile")->isEnabled());
    EXPECT_TRUE(child<QSlider>("speedSlider")->isEnabled());
    EXPECT_FALSE(child<QProgressBar>("busyIndicator")->isVisible());
    EXPECT_TRUE(sent.empty());
}

TEST_F(ControlsCardGuiTest, SetButtonsPresentTheEditors) {
    report({{"osal", "0045"}, {"osau", "0315"}, {"sltm", "OFF"}});
    settle();
    EXPECT_FALSE(controls_->editAngles());
    // Set Range opens a modal angles editor seeded with the reported 45 to 315.
    child<QPushButton>("setRange")->click();
    ASSERT_TRUE(controls_->editAngles());
    EXPECT_TRUE(controls_->anglesEditor()->isVisible());
    EXPECT_TRUE(controls_->anglesEditor()->isModal());
    EXPECT_EQ(controls_->anglesEditor()->range(), (oscillation::Range{45, 315}));
    controls_->anglesEditor()->reject();
    // The editor is deleted later rather than at once, and editAngles() turns false only after
    // that deferred deletion is delivered. That is why the test flushes it.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(controls_->editAngles());

    child<QPushButton>("setTimer")->click();
    ASSERT_TRUE(controls_->editTimer());
    // With the reported timer OFF, the timer editor opens at 30 minutes.
    EXPECT_EQ(controls_->timerEditor()->minutes(), 30);
    controls_->timerEditor()->reject();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(controls_->editTimer());
    EXPECT_TRUE(sent.empty());
    EXPECT_TRUE(submitted.empty());
}

TEST_F(ControlsCardGuiTest, MoreControlsKeepsItsState) {
    // A card built without the fixture's setAdvanced(true) starts collapsed. The toggle expands
    // it, and a later report must not collapse it again.
    ControlsCard card(model);
    EXPECT_FALSE(card.advanced()) << "collapsed at start";
    EXPECT_FALSE(
        card.findChild<QWidget*>(QStringLiteral("moreControlsContent"))->isVisibleTo(&card));
    card.findChild<QToolButton*>(QStringLiteral("moreControls"))->click();
    EXPECT_TRUE(card.advanced());
    EXPECT_TRUE(
        card.findChild<QWidget*>(QStringLiteral("moreControlsContent"))->isVisibleTo(&card));
    report({{"fpwr", "ON"}});
    settle();
    EXPECT_TRUE(card.advanced());
}

} // namespace
} // namespace nimbral

namespace nimbral {
namespace {

// The slider inside the main window, where the dashboard keeps it in step with the
// purifier: it follows reports and selections, and keeps the user's value while busy.
TEST(ControlsCardSliderGuiTest, FollowsReportsExceptWhileBusy) {
    test::ControlsModelFixture fixture;
    DashboardModel& model = fixture.model;
    fixture.report({{"fpwr", "ON"}, {"fnsp", "0004"}});
    MainWindow window(model);
    window.show();
    QApplication::processEvents();
    ControlsCard* card = window.findChild<ControlsCard*>();
    ASSERT_NE(card, nullptr);
    // Events are processed before each read, so the dashboard has applied the latest report or
    // selection to the slider.
    const auto slider = [&] {
        QApplication::processEvents();
        return card->speed();
    };

    fixture.report({{"fpwr", "ON"}, {"fnsp", "0007"}});
    EXPECT_EQ(slider(), 7);
    // A value set by hand stays on the slider until the next report or selection replaces it.
    card->findChild<QSlider*>(QStringLiteral("speedSlider"))->setValue(2);
    EXPECT_EQ(slider(), 2) << "the user's value stays until a report or selection";

    model.busy = true;
    // While busy, a new report does not move the slider, so the user's 2 survives.
    fixture.report({{"fpwr", "ON"}, {"fnsp", "0009"}});
    EXPECT_EQ(slider(), 2) << "frozen while a command waits";
    EXPECT_FALSE(card->findChild<QSlider*>(QStringLiteral("speedSlider"))->isEnabled());

    model.busy = false;
    fixture.report({{"fpwr", "ON"}, {"fnsp", "0400"}});
    EXPECT_EQ(slider(), 10) << "a speed outside 1 to 10 shows at the nearer end";

    // Selecting the other purifier with no snapshot resets the slider to its lower end, 1.
    model.selected = QStringLiteral("NK6-EU-B");
    model.snapshot = std::nullopt;
    EXPECT_EQ(slider(), 1) << "a purifier without a speed starts at 1";
}

} // namespace
} // namespace nimbral
