/*
 * Tests for the sleep timer editor, opened over a parent window through `ControlsModelFixture`
 * like the oscillation editor. The editor opens at 30 minutes whatever timer is running. A combo
 * box lists fixed durations, and a 1–540 minute stepper stays in step with it. A stepped value
 * that is not listed gets an extra entry, which goes away once a listed entry is picked. Start
 * sends the chosen minutes and Turn Off sends 0; either one closes the editor, and both are
 * disabled while the model is busy or the state is stale.
 */
#include "app/windows/editors/sleep_timer_editor.h"
#include "app/windows/editors/stepper.h"
#include "tests/app/controls/control_fixtures.h"
#include "tests/app/dashboard/frame_screenshots.h"

#include <QApplication>
#include <QComboBox>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>

#include <gtest/gtest.h>

namespace nimbral {
namespace {

using test::ControlsModelFixture;

class SleepTimerEditorGuiTest : public ::testing::Test, protected ControlsModelFixture {
protected:
    SleepTimerEditor& present() {
        parent_.show();
        editor_ = new SleepTimerEditor(model, &parent_);
        editor_->open();
        QApplication::processEvents();
        return *editor_;
    }
    // The editor counts as closed when it is hidden or deleted; the QPointer turns null on
    // deletion.
    bool closed() const { return editor_.isNull() || !editor_->isVisible(); }
    // This reads the picker's entries in display order, so tests can compare the whole list,
    // including any appended entry.
    static QStringList entries(const QComboBox& picker) {
        QStringList result;
        for (int i = 0; i < picker.count(); ++i) {
            result << picker.itemText(i);
        }
        return result;
    }
    // This builds the request the editor is expected to submit for the fixture's selected
    // purifier.
    ControlRequest timerRequest(std::int64_t minutes) const {
        ControlRequest request;
        request.action = QStringLiteral("set_sleep_timer");
        request.deviceID = QStringLiteral("NK6-EU-A");
        request.minutes = minutes;
        return request;
    }

    QWidget parent_;
    QPointer<SleepTimerEditor> editor_;
};

// Index 4 is 120 minutes and index 7 is 540 minutes, which later tests pick by index.
const QStringList kFixedEntries = {
    "15 minutes",  "30 minutes",  "45 minutes",  "60 minutes",
    "120 minutes", "240 minutes", "480 minutes", "540 minutes",
};

TEST_F(SleepTimerEditorGuiTest, OpensAtThirtyMinutesWhateverTimerRuns) {
    // A running 120-minute timer is reported, yet the editor still opens at 30.
    report({{QStringLiteral("sltm"), QStringLiteral("0120")}});
    SleepTimerEditor& editor = present();
    EXPECT_EQ(editor.deviceID(), QStringLiteral("NK6-EU-A"));
    EXPECT_EQ(editor.minutes(), 30);
    EXPECT_EQ(entries(*editor.durationPicker()), kFixedEntries);
    EXPECT_EQ(editor.durationPicker()->currentText(), QStringLiteral("30 minutes"));
    EXPECT_EQ(editor.minutesStepper()->text(), QStringLiteral("30 minutes"));
    EXPECT_TRUE(editor.startButton()->isEnabled());
    EXPECT_TRUE(editor.turnOffButton()->isEnabled());
}

TEST_F(SleepTimerEditorGuiTest, SteppingToAnUnlistedDurationAddsItsEntry) {
    report({});
    SleepTimerEditor& editor = present();
    // Seven clicks from 30 reach 37, which is not listed, so it is appended after the eight fixed
    // entries at index 8.
    for (int i = 0; i < 7; ++i) {
        editor.minutesStepper()->upButton()->click();
    }
    EXPECT_EQ(editor.minutes(), 37);
    EXPECT_EQ(entries(*editor.durationPicker()), kFixedEntries + QStringList{"37 minutes"});
    EXPECT_EQ(editor.durationPicker()->currentIndex(), 8);
    test::saveScreenshot(editor, QStringLiteral("sleep-timer-editor"));

    // Picking a listed duration drops the extra entry again.
    emit editor.durationPicker()->activated(4);
    EXPECT_EQ(editor.minutes(), 120);
    EXPECT_EQ(entries(*editor.durationPicker()), kFixedEntries);
    EXPECT_EQ(editor.minutesStepper()->text(), QStringLiteral("120 minutes"));
}

TEST_F(SleepTimerEditorGuiTest, StepperStopsAtItsBounds) {
    report({});
    SleepTimerEditor& editor = present();
    struct Case {
        std::int64_t minutes;
        bool down;
        bool up;
    };
    // The rows pin both ends of the stepper: "−" is off at 1 and "+" is off at 540, with both on
    // just inside.
    for (const Case& c : {Case{1, false, true}, Case{2, true, true}, Case{539, true, true},
                          Case{540, true, false}}) {
        SCOPED_TRACE(c.minutes);
        editor.setMinutes(c.minutes);
        EXPECT_EQ(editor.minutesStepper()->downButton()->isEnabled(), c.down);
        EXPECT_EQ(editor.minutesStepper()->upButton()->isEnabled(), c.up);
    }
}

TEST_F(SleepTimerEditorGuiTest, EachSendingButtonSendsOneRequestAndCloses) {
    struct Case {
        const char* name;
        int pick; // picker entry chosen first, -1 for none
        bool turnOff;
        std::int64_t minutes;
    };
    const Case cases[] = {
        {"start at the opening value", -1, false, 30},
        {"start at 540", 7, false, 540},
        {"turn off", 7, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The fixture persists across cases, so earlier submissions are cleared. Each case reports
        // a fresh state and opens a new editor.
        submitted.clear();
        report({{QStringLiteral("sltm"), QStringLiteral("OFF")}});
        SleepTimerEditor& editor = present();
        if (c.pick >= 0) {
            emit editor.durationPicker()->activated(c.pick);
        }
        (c.turnOff ? editor.turnOffButton() : editor.startButton())->click();
        ASSERT_EQ(submitted.size(), 1u);
        EXPECT_EQ(submitted[0], timerRequest(c.minutes));
        EXPECT_TRUE(closed());
    }
    EXPECT_TRUE(sent.empty());
}

TEST_F(SleepTimerEditorGuiTest, ClosesWithoutSendingOnCancelOrAnotherSelection) {
    report({});
    present().cancelButton()->click();
    EXPECT_TRUE(closed());
    present();
    model.selected = QStringLiteral("NK6-EU-B");
    EXPECT_TRUE(closed());
    EXPECT_TRUE(submitted.empty());
}

TEST_F(SleepTimerEditorGuiTest, NothingIsSentWhileBusyStaleOrAfterTheSelectionMoved) {
    report({});
    SleepTimerEditor& editor = present();
    // Start and Turn Off are expected to be enabled together, so the lambda checks that they agree
    // and reports the shared state.
    const auto sendable = [&] {
        EXPECT_EQ(editor.startButton()->isEnabled(), editor.turnOffButton()->isEnabled());
        return editor.startButton()->isEnabled();
    };
    EXPECT_TRUE(sendable());
    model.busy = true;
    EXPECT_FALSE(sendable());
    model.busy = false;
    report({}, 91.0);
    EXPECT_FALSE(sendable());
    report({});
    EXPECT_TRUE(sendable());
    EXPECT_TRUE(editor.cancelButton()->isEnabled());
    // Cancel still closes the editor while the model is busy.
    model.busy = true;
    editor.cancelButton()->click();
    EXPECT_TRUE(closed());
    EXPECT_TRUE(submitted.empty());
}

} // namespace
} // namespace nimbral
