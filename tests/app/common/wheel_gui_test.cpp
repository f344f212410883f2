#include "app/windows/editors/oscillation_editor.h"
#include "app/windows/editors/sleep_timer_editor.h"
#include "app/windows/schedules/schedule_editor.h"
#include "app/windows/settings/nimbral_settings.h"
#include "app/windows/sign_in/sign_in_sheet.h"
#include "tests/app/dashboard/live_window.h"

#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace nimbral {
namespace {

using test::LiveWindow;

// A wheel turn of `notches` (positive: away from the user) over the middle of `target`,
// delivered as Qt delivers one from the mouse: a widget under the pointer that takes the
// focus by the wheel gets it first, then the event goes to the widget under the pointer and
// up its parents until one accepts it. Returns the widget that accepted it, or nullptr.
QWidget* turnWheel(QWidget* target, int notches) {
    QWidget* window = target->window();
    const QPoint inWindow = target->mapTo(window, target->rect().center());
    QWidget* under = window->childAt(inWindow);
    if (!under) {
        under = window;
    }
    for (QWidget* at = under; at; at = at->parentWidget()) {
        if (at->isEnabled() && (at->focusPolicy() & Qt::WheelFocus) == Qt::WheelFocus) {
            at->setFocus(Qt::MouseFocusReason);
            break;
        }
        if (at->isWindow() || at->hasFocus()) {
            break;
        }
    }
    QPointF local = under->mapFrom(window, inWindow);
    const QPointF global = window->mapToGlobal(QPointF(inWindow));
    for (QWidget* at = under; at; at = at->parentWidget()) {
        QWheelEvent event(local, global, QPoint(), QPoint(0, 120 * notches), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        event.setAccepted(true);
        const bool handled = QApplication::sendEvent(at, &event);
        if (handled && event.isAccepted()) {
            return at;
        }
        if (at->isWindow()) {
            break;
        }
        local += at->pos();
    }
    return nullptr;
}

// What the control holds, as text, whatever kind of control it is.
QString valueOf(QWidget* control) {
    if (auto* slider = qobject_cast<QAbstractSlider*>(control)) {
        return QString::number(slider->value());
    }
    if (auto* combo = qobject_cast<QComboBox*>(control)) {
        return QString::number(combo->currentIndex());
    }
    return static_cast<QAbstractSpinBox*>(control)->text();
}

// Every control under `window` that holds a value and is shown.
QList<QWidget*> valueControls(QWidget* window) {
    QList<QWidget*> found;
    for (QWidget* widget : window->findChildren<QWidget*>()) {
        const bool holds =
            (qobject_cast<QAbstractSlider*>(widget) && !qobject_cast<QScrollBar*>(widget)) ||
            qobject_cast<QComboBox*>(widget) || qobject_cast<QAbstractSpinBox*>(widget);
        if (holds && widget->isVisibleTo(window)) {
            found.append(widget);
        }
    }
    return found;
}

QScrollArea* scrollAreaAround(QWidget* widget) {
    for (QWidget* at = widget->parentWidget(); at; at = at->parentWidget()) {
        if (auto* area = qobject_cast<QScrollArea*>(at)) {
            return area;
        }
    }
    return nullptr;
}

QString describe(QWidget* control) {
    return QString::fromLatin1(control->metaObject()->className()) + u' ' + control->objectName() +
           u' ' + control->accessibleName();
}

// Every window and sheet of the app, built over one live purifier, with "More controls"
// open and every picker enabled.
class WheelGuiTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Two purifiers, remote access, and pickers whose choice the model keeps.
        live.model.remoteAvailable = true;
        live.model.devices =
            QList<DeviceEntry>{{test::kSerial, QStringLiteral("Bedroom")},
                               {QStringLiteral("NK6-EU-ZZZ9"), QStringLiteral("Hall")}};
        live.model.select = [this](const QString& id) {
            live.model.selected = id;
        };
        live.model.setConnectionPreference = [this](ConnectionPreference preference) {
            live.model.connectionPreference = preference;
        };
        ASSERT_TRUE(live.show());
        live.find<QAbstractButton>(QStringLiteral("moreControls"))->click();
        live.settle();
    }
    void open(QWidget* window) {
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        QApplication::processEvents();
    }
    struct Window {
        const char* name;
        std::function<QWidget*()> make;
        int controls; // how many value controls it shows today, at the least
    };
    std::vector<Window> windows() {
        return {
            {"main window", [this] { return static_cast<QWidget*>(&live.window); }, 1},
            {"settings",
             [this] {
                 settings = std::make_unique<NimbralSettings>(live.model);
                 return static_cast<QWidget*>(settings.get());
             },
             2},
            {"schedule editor",
             [this] {
                 auto* editor = new ScheduleEditor(live.model, &live.window);
                 // The fan speed's spin box shows for a fan-speed schedule.
                 auto* action = editor->findChild<QComboBox*>(QStringLiteral("scheduleAction"));
                 action->setCurrentIndex(action->findData(QStringLiteral("set_fan_speed")));
                 return static_cast<QWidget*>(editor);
             },
             3},
            {"sleep timer", [this] { return new SleepTimerEditor(live.model, &live.window); }, 1},
            {"oscillation", [this] { return new OscillationEditor(live.model, &live.window); }, 0},
            {"sign-in", [this] { return new SignInSheet(&live.window); }, 1},
        };
    }

    LiveWindow live;
    std::unique_ptr<NimbralSettings> settings;
};

TEST_F(WheelGuiTest, AControlTakesTheWheelOnlyWithTheFocusAndOtherwiseThePageScrolls) {
    int scrolled = 0;
    for (const Window& shape : windows()) {
        SCOPED_TRACE(shape.name);
        QWidget* window = shape.make();
        open(window);
        const QList<QWidget*> controls = valueControls(window);
        EXPECT_GE(controls.size(), shape.controls);
        for (QWidget* control : controls) {
            SCOPED_TRACE(describe(control).toStdString());
            EXPECT_NE(control->focusPolicy() & Qt::WheelFocus, Qt::WheelFocus)
                << "the wheel would give it the focus";
            QScrollArea* area = scrollAreaAround(control);
            if (area) {
                area->ensureWidgetVisible(control);
                QApplication::processEvents();
            }
            window->setFocus(Qt::OtherFocusReason);
            ASSERT_FALSE(control->hasFocus());
            // The pointer is over the control once the window is laid out.
            ASSERT_TRUE(QTest::qWaitFor(
                [&] {
                    QWidget* under =
                        window->childAt(control->mapTo(window, control->rect().center()));
                    return under && (under == control || control->isAncestorOf(under));
                },
                10'000));

            const QString before = valueOf(control);
            for (int notches : {1, -1}) {
                QScrollBar* bar = area ? area->verticalScrollBar() : nullptr;
                const int barBefore = bar ? bar->value() : 0;
                // Towards the end of the page the bar can still move to (up is positive).
                int towards = notches;
                if (bar && barBefore == bar->minimum()) {
                    towards = -1;
                } else if (bar && barBefore == bar->maximum()) {
                    towards = 1;
                }
                QWidget* taker = turnWheel(control, towards);
                EXPECT_EQ(valueOf(control), before) << "the wheel changed an unfocused control";
                EXPECT_FALSE(control->hasFocus());
                EXPECT_NE(taker, control);
                if (bar && bar->maximum() > 0) {
                    EXPECT_NE(bar->value(), barBefore) << "the page did not scroll";
                    ++scrolled;
                }
            }

            // With the focus, the wheel changes the value (one way or the other).
            if (control->isEnabled()) {
                control->setFocus(Qt::TabFocusReason);
                ASSERT_TRUE(control->hasFocus());
                turnWheel(control, 1);
                if (valueOf(control) == before) {
                    turnWheel(control, -1);
                }
                EXPECT_NE(valueOf(control), before) << "the focused control ignored the wheel";
                // A picker's choice can show or hide other controls (the schedule's speed).
                if (auto* combo = qobject_cast<QComboBox*>(control)) {
                    combo->setCurrentIndex(before.toInt());
                }
            }
        }
        window->close();
    }
    EXPECT_GE(scrolled, 2) << "no page scrolled under a control";
}

} // namespace
} // namespace nimbral
