/*
 * Checks, through Qt's accessibility interface, the names, descriptions and roles that screen
 * readers get for the app's stepper buttons, apply buttons and history range buttons. Each test
 * reads what the accessibility layer reports, not the widgets' own labels. The fixture shows a
 * LiveWindow before every test, and the tests find controls in it or in editors built over its
 * model. nameOf and descriptionOf return an empty string when a widget has no accessible
 * interface, so a missing one fails the comparisons.
 */
#include "app/windows/editors/oscillation_editor.h"
#include "app/windows/editors/sleep_timer_editor.h"
#include "app/windows/editors/stepper.h"
#include "app/windows/settings/nimbral_settings.h"
#include "tests/app/dashboard/live_window.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace nimbral {
namespace {

using test::LiveWindow;

QString nameOf(QWidget* widget) {
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
    return face ? face->text(QAccessible::Name) : QString();
}
QString descriptionOf(QWidget* widget) {
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
    return face ? face->text(QAccessible::Description) : QString();
}

// SetUp asserts that the live window shows, so a window that fails to show stops the test before
// any lookup runs.
class AccessibleNamesGuiTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(live.show()); }
    LiveWindow live;
};

TEST_F(AccessibleNamesGuiTest, StepButtonsSayWhatTheyChange) {
    NimbralSettings settings(live.model);
    // Both editors take live.window as their Qt parent, so the window deletes them when it goes.
    auto* angles = new OscillationEditor(live.model, &live.window);
    auto* timer = new SleepTimerEditor(live.model, &live.window);
    struct Case {
        QWidget* window;
        const char* stepper;
        QString subject;
    };
    const Case cases[] = {
        {&settings, "threshold", QStringLiteral("PM2.5 threshold")},
        {&settings, "sustainedMinutes", QStringLiteral("minutes above threshold")},
        {&settings, "filterPercent", QStringLiteral("filter life for reminders")},
        {&settings, "quietStart", QStringLiteral("quiet hours start")},
        {&settings, "quietEnd", QStringLiteral("quiet hours end")},
    };
    // The table names a few known settings steppers by object name, and the later loop covers
    // every stepper generally.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stepper);
        auto* stepper = c.window->findChild<Stepper*>(QString::fromLatin1(c.stepper));
        ASSERT_NE(stepper, nullptr);
        // For example, the "threshold" stepper's down button must be named "Decrease PM2.5
        // threshold".
        EXPECT_EQ(nameOf(stepper->downButton()), QStringLiteral("Decrease ") + c.subject);
        EXPECT_EQ(nameOf(stepper->upButton()), QStringLiteral("Increase ") + c.subject);
        // The up button's description must match the stepper's current text, so the value is read
        // out along with the action.
        EXPECT_EQ(descriptionOf(stepper->upButton()), stepper->text()) << "the value it has";
    }
    // Every stepper of every window: its two buttons name the same thing, which no other
    // stepper of the window names.
    for (QWidget* window : {static_cast<QWidget*>(&settings), static_cast<QWidget*>(angles),
                            static_cast<QWidget*>(timer)}) {
        SCOPED_TRACE(window->objectName().toStdString());
        const QList<Stepper*> steppers = window->findChildren<Stepper*>();
        EXPECT_FALSE(steppers.isEmpty());
        QStringList subjects;
        for (Stepper* stepper : steppers) {
            const QString down = nameOf(stepper->downButton());
            const QString up = nameOf(stepper->upButton());
            ASSERT_TRUE(down.startsWith(QStringLiteral("Decrease "))) << down.toStdString();
            ASSERT_TRUE(up.startsWith(QStringLiteral("Increase "))) << up.toStdString();
            // "Decrease " and "Increase " are both 9 characters long, so mid(9) leaves the subject
            // on either button. For example, "Decrease quiet hours end" gives "quiet hours end".
            const QString subject = down.mid(9);
            EXPECT_EQ(up.mid(9), subject);
            EXPECT_FALSE(subject.trimmed().isEmpty());
            // subjects starts empty for each window, so only a repeat inside one window fails, and
            // two windows may share a subject.
            EXPECT_FALSE(subjects.contains(subject)) << subject.toStdString();
            subjects.append(subject);
        }
    }
}

TEST_F(AccessibleNamesGuiTest, EachApplyNamesWhatItApplies) {
    // Two presets should give exactly two visible preset cards, each with its own apply button.
    live.model.presets = QList<ControlPreset>{live.preset(QStringLiteral("Sleep")),
                                              live.preset(QStringLiteral("Work"))};
    // settle lets the window rebuild its preset cards before the buttons are searched for.
    live.settle();
    QStringList names;
    QWidget* speed = live.find(QStringLiteral("applySpeed"));
    ASSERT_NE(speed, nullptr);
    names << nameOf(speed);
    EXPECT_FALSE(descriptionOf(speed).isEmpty());
    int presets = 0;
    for (QWidget* apply : live.window.findChildren<QWidget*>(QStringLiteral("applyButton"))) {
        // Buttons hidden in the window are skipped, so only the cards that are shown count toward
        // the expected two.
        if (!apply->isVisibleTo(&live.window)) {
            continue;
        }
        ++presets;
        // The preset's title comes from the presetTitle widget in the same card as the apply
        // button, read through its generic "text" property.
        const QString title = apply->parentWidget()
                                  ->findChild<QWidget*>(QStringLiteral("presetTitle"))
                                  ->property("text")
                                  .toString();
        EXPECT_TRUE(nameOf(apply).contains(title)) << nameOf(apply).toStdString();
        EXPECT_FALSE(descriptionOf(apply).isEmpty());
        names << nameOf(apply);
    }
    EXPECT_EQ(presets, 2);
    // The speed button plus two preset buttons make three names. Any repeat among them shrinks the
    // list below 3 once duplicates are removed.
    names.removeDuplicates();
    EXPECT_EQ(names.size(), 3) << names.join(u'|').toStdString();
}

TEST_F(AccessibleNamesGuiTest, TheHistoryRangesAreOneChoiceOfFour) {
    QList<QAbstractButton*> ranges;
    // Each button whose object name starts with "range" counts as a history range option.
    for (QAbstractButton* button : live.window.findChildren<QAbstractButton*>()) {
        if (button->objectName().startsWith(QStringLiteral("range"))) {
            ranges.append(button);
        }
    }
    ASSERT_EQ(ranges.size(), 4);
    // Each range is clicked in turn. After each click every range must report a checkable radio
    // button named by its visible text, and only the clicked one may report checked.
    for (QAbstractButton* chosen : ranges) {
        chosen->click();
        live.settle();
        for (QAbstractButton* range : ranges) {
            SCOPED_TRACE(range->objectName().toStdString());
            QAccessibleInterface* face = QAccessible::queryAccessibleInterface(range);
            ASSERT_NE(face, nullptr);
            EXPECT_EQ(face->role(), QAccessible::RadioButton);
            EXPECT_EQ(face->text(QAccessible::Name), range->text());
            EXPECT_TRUE(face->state().checkable);
            EXPECT_EQ(bool(face->state().checked), range == chosen);
        }
    }
}

} // namespace
} // namespace nimbral
