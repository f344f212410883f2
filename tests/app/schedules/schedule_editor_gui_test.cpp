/*
 * Exercises the schedule editor dialog on screen, with a dashboard model whose addSchedule hook
 * records each schedule it receives and answers with the fixture's accept flag. Controls are found
 * by object name and clicked with QTest. The tests check the start values, the title and weekday
 * rules that enable Save, the day order under a German locale, how the action choice shows the
 * speed stepper or the on/off box, a refused save, a change of selection, and Cancel. A fake clock
 * fixes the moment of opening, so the expected start hour and minute are known.
 */
#include "app/windows/schedules/schedule_editor.h"

#include "app/coordinator/model/dashboard_model.h"
#include "core/calendar/calendar.h"
#include "core/schedules/weekly_schedule.h"
#include "tests/support/fake_clock.h"
#include "tests/support/german_locale.h"
#include "tests/app/dashboard/frame_screenshots.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimeEdit>
#include <QToolButton>

#include <gtest/gtest.h>

#include <vector>

namespace nimbral {
namespace {

class ScheduleEditorGuiTest : public ::testing::Test {
protected:
    void SetUp() override {
        model.selected = QStringLiteral("NK6-EU-AAA0001A");
        // Stands in for the controller: `accept` decides whether a save is taken, and a refused
        // save keeps the dialog open.
        model.addSchedule = [this](const WeeklySchedule& schedule) {
            added.push_back(schedule);
            return accept;
        };
        editor.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
    }

    // Uses EXPECT, not ASSERT, because gtest's ASSERT cannot be used in a function that returns a
    // value. A missing child is reported by its name, and null is returned.
    template <typename T> T* child(const char* name) {
        T* found = editor.findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    QPushButton* saveButton() { return child<QPushButton>("saveScheduleButton"); }
    // The day toggles are named day1 to day7. In the default locale, day1 and day7 produce
    // weekdays 1 and 7.
    QToolButton* day(int number) {
        return child<QToolButton>(QStringLiteral("day%1").arg(number).toLatin1().constData());
    }

    // Created at 2026-03-14 19:42:30 UTC; the sheet keeps the local hour and minute.
    test::InstalledFakeClock time{1'773'517'350.0};
    DashboardModel model;
    // Declared after the fake clock, so the clock is already installed when the model and the
    // editor are built and the editor reads the time of opening.
    ScheduleEditor editor{model};
    std::vector<WeeklySchedule> added;
    bool accept = true;
};

TEST_F(ScheduleEditorGuiTest, TheStartValuesSaveAnEveningQuietEveryDayAtTheTimeOfOpening) {
    EXPECT_EQ(editor.deviceID(), QStringLiteral("NK6-EU-AAA0001A"));
    test::saveScreenshot(editor, QStringLiteral("schedule_editor"));
    ASSERT_TRUE(saveButton()->isEnabled());
    QTest::mouseClick(saveButton(), Qt::LeftButton);
    ASSERT_EQ(added.size(), 1u);
    const WeeklySchedule& schedule = added[0];
    // Local fields of the same instant, so the expected hour and minute hold in any time zone.
    const Calendar::Fields local = Calendar().fields(1'773'517'350.0);
    EXPECT_EQ(schedule.deviceID, QStringLiteral("NK6-EU-AAA0001A"));
    EXPECT_EQ(schedule.title, QStringLiteral("Evening quiet"));
    EXPECT_EQ(schedule.weekdays, (std::set<std::int64_t>{1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(schedule.hour, local.hour);
    EXPECT_EQ(schedule.minute, local.minute);
    EXPECT_TRUE(schedule.enabled);
    ControlRequest request;
    request.action = QStringLiteral("set_night_mode");
    request.enabled = true;
    request.speed = 4;
    EXPECT_EQ(schedule.request, request);
    // A newly made schedule carries no last occurrence, result or evaluation time.
    EXPECT_FALSE(schedule.lastOccurrence || schedule.result || schedule.evaluatedAt);
    EXPECT_TRUE(schedule.valid());
    EXPECT_EQ(editor.result(), QDialog::Accepted);
    EXPECT_FALSE(editor.isVisible());
}

TEST_F(ScheduleEditorGuiTest, SaveNeedsANameOfAtMost80CharactersAndADay) {
    QLineEdit* title = child<QLineEdit>("scheduleTitle");
    // "é" as e and a combining accent: two UTF-16 units, one character.
    const QString accented = QStringLiteral("e\u0301");
    struct Case {
        QString title;
        bool enabled;
    };
    // Eighty accented characters are 160 UTF-16 units and still pass, while 81 are refused, so the
    // limit counts characters. A title of only spaces counts as a name.
    const Case cases[] = {
        {accented.repeated(80), true},
        {accented.repeated(81), false},
        {QString(), false},
        {QStringLiteral("   "), true}, // not trimmed
    };
    for (const Case& c : cases) {
        title->setText(c.title);
        // Printing the UTF-16 size (160, 162, 0 or 3) tells which case failed.
        EXPECT_EQ(saveButton()->isEnabled(), c.enabled) << c.title.size();
    }
    title->setText(QStringLiteral("Night"));
    // Every day starts selected, so seven clicks clear them all and Save turns off.
    for (int d = 1; d <= 7; ++d) {
        QTest::mouseClick(day(d), Qt::LeftButton);
    }
    EXPECT_FALSE(saveButton()->isEnabled());
    // Days chosen again in any order are stored as a sorted set, here {1, 7}.
    QTest::mouseClick(day(7), Qt::LeftButton);
    QTest::mouseClick(day(1), Qt::LeftButton);
    ASSERT_TRUE(saveButton()->isEnabled());
    QTest::mouseClick(saveButton(), Qt::LeftButton);
    ASSERT_EQ(added.size(), 1u);
    EXPECT_EQ(added[0].weekdays, (std::set<std::int64_t>{1, 7}));
}

TEST_F(ScheduleEditorGuiTest, DaysStartOnSundayWhereTheWeekStartsOnMonday) {
    test::GermanLocale german;
    ASSERT_TRUE(german.active()) << "de_DE.UTF-8 is not generated; run scripts/setup";
    ScheduleEditor editor(model);
    const QStringList expected{"So.", "Mo.", "Di.", "Mi.", "Do.", "Fr.", "Sa."};
    for (int d = 1; d <= 7; ++d) {
        auto* toggle = editor.findChild<QToolButton*>(QStringLiteral("day%1").arg(d));
        ASSERT_NE(toggle, nullptr);
        EXPECT_EQ(toggle->text(), expected[d - 1]);
    }
}

TEST_F(ScheduleEditorGuiTest, FanSpeedShowsTheStepperAndEveryRequestCarriesBothValues) {
    QComboBox* action = child<QComboBox>("scheduleAction");
    QSpinBox* speed = child<QSpinBox>("scheduleSpeed");
    QCheckBox* enabled = child<QCheckBox>("scheduleEnabled");
    // Seven actions, with "Fan speed" at index 3. The default night mode shows the on/off box and
    // hides the stepper.
    ASSERT_EQ(action->count(), 7);
    EXPECT_EQ(action->itemText(3), QStringLiteral("Fan speed"));
    EXPECT_EQ(action->currentText(), QStringLiteral("Night mode"));
    EXPECT_TRUE(enabled->isVisible());
    EXPECT_FALSE(speed->isVisible());

    action->setCurrentIndex(3);
    EXPECT_TRUE(speed->isVisible());
    EXPECT_FALSE(enabled->isVisible());
    EXPECT_EQ(speed->minimum(), 1);
    EXPECT_EQ(speed->maximum(), 10);
    speed->setValue(7);
    // Looks for a visible label that shows the stepper's current value, here 7.
    bool labelled = false;
    for (const QLabel* label : editor.findChildren<QLabel*>()) {
        labelled = labelled || (label->isVisible() && label->text() == "Fan speed: 7");
    }
    EXPECT_TRUE(labelled);

    action->setCurrentIndex(5); // Forward airflow
    enabled->setChecked(false);
    EXPECT_FALSE(speed->isVisible());
    QTest::mouseClick(saveButton(), Qt::LeftButton);
    ASSERT_EQ(added.size(), 1u);
    EXPECT_EQ(added[0].request.action, QStringLiteral("set_front_airflow"));
    // The saved request carries both the unchecked box and the speed of 7 set earlier under fan
    // speed, even though the chosen action uses only one of them.
    EXPECT_EQ(added[0].request.enabled, false);
    EXPECT_EQ(added[0].request.speed, 7);
    EXPECT_FALSE(added[0].request.deviceID);
    EXPECT_TRUE(added[0].enabled); // the toggle is the request's value, never the schedule's
}

TEST_F(ScheduleEditorGuiTest, ARefusedSaveStaysOpenAndTheNextPressSendsANewSchedule) {
    accept = false;
    child<QTimeEdit>("scheduleTime")->setTime(QTime(7, 5));
    QTest::mouseClick(saveButton(), Qt::LeftButton);
    QTest::mouseClick(saveButton(), Qt::LeftButton);
    ASSERT_EQ(added.size(), 2u);
    // Each press builds a new schedule with its own id, so a second try is not the refused
    // schedule sent again.
    EXPECT_NE(added[0].id, added[1].id);
    EXPECT_EQ(added[1].hour, 7);
    EXPECT_EQ(added[1].minute, 5);
    EXPECT_TRUE(editor.isVisible());
    // The refused dialog keeps what was entered, and the title still holds its start value.
    EXPECT_EQ(child<QLineEdit>("scheduleTitle")->text(), QStringLiteral("Evening quiet"));
}

TEST_F(ScheduleEditorGuiTest, TheSameSelectionWrittenAgainKeepsItAndAnotherOneClosesIt) {
    // Writing the selected serial again leaves the editor open. Only a different serial rejects
    // and closes it.
    model.selected = QStringLiteral("NK6-EU-AAA0001A");
    EXPECT_TRUE(editor.isVisible());
    EXPECT_TRUE(saveButton()->isEnabled());
    model.selected = QStringLiteral("NK6-EU-BBB0002B");
    EXPECT_FALSE(editor.isVisible());
    EXPECT_EQ(editor.result(), QDialog::Rejected);
    EXPECT_TRUE(added.empty());
}

TEST_F(ScheduleEditorGuiTest, CancelClosesWithoutSaving) {
    QTest::mouseClick(child<QPushButton>("cancelButton"), Qt::LeftButton);
    EXPECT_FALSE(editor.isVisible());
    EXPECT_TRUE(added.empty());
}

} // namespace
} // namespace nimbral
