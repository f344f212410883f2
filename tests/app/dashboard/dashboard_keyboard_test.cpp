/*
 * Checks the dashboard window's keyboard behaviour: where focus goes after a command, when a row
 * is rebuilt or removed, the Tab order, the focus on start and how a focused reading tile looks.
 * The fixture swaps the model's send, applyPreset and deletePreset for fakes that log each call to
 * `sent`. The first two also set `busy`. Tests move focus with setFocus or press(), which clicks a
 * key on the focused widget and then settles the window. answer() ends a pending command by
 * clearing `busy` and publishing a new report, so focus checks fall between a press and its
 * answer.
 */
#include "app/windows/controls/controls_card.h"
#include "app/windows/dashboard/purifier_row.h"
#include "app/windows/readings/readings_grid.h"
#include "tests/app/dashboard/frame_screenshots.h"
#include "tests/app/dashboard/live_window.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QImage>
#include <QScrollArea>

#include <gtest/gtest.h>

#include <functional>

namespace nimbral {
namespace {

using test::LiveWindow;

// The keyboard user's window: `send` behaves as the coordinator does, marking the model
// busy until the test lets the purifier answer.
class DashboardKeyboardGuiTest : public ::testing::Test {
protected:
    // The fakes go in before live.show(), and the ASSERT_TRUE there stops the test if the window
    // does not come up.
    void SetUp() override {
        // Logs "<action> <on|off|->" and ignores the third argument: a power press with enabled
        // true logs "set_power on", and a fan-speed press with no flag logs "set_fan_speed -"
        // whatever the speed.
        live.model.send = [this](const QString& action, std::optional<bool> enabled,
                                 std::optional<std::int64_t>) {
            sent.append(action + u' ' +
                        (enabled ? (*enabled ? QStringLiteral("on") : QStringLiteral("off"))
                                 : QStringLiteral("-")));
            // Only answer() clears this, so between a press and its answer the controls are
            // expected to stay disabled.
            live.model.busy = true;
        };
        // Logs "apply " plus the preset's title, e.g. "apply Sleep", and marks the model busy like
        // a command.
        live.model.applyPreset = [this](const ControlPreset& preset) {
            sent.append(QStringLiteral("apply ") + preset.title);
            live.model.busy = true;
        };
        // Deletion finishes at once and leaves `busy` untouched, so removing a row needs no
        // answer() before focus is checked.
        live.model.deletePreset = [this](const Uuid& id) {
            QList<ControlPreset> kept;
            for (const ControlPreset& preset : live.model.presets()) {
                if (!(preset.id == id)) {
                    kept.append(preset);
                }
            }
            // Replacing the list drops every preset with that id; an unknown id leaves the list as
            // it was.
            live.model.presets = kept;
        };
        ASSERT_TRUE(live.show());
    }
    QWidget* focused() { return live.window.focusWidget(); }
    // The focused widget by its object name and its named parent's: rows are rebuilt, so
    // the same button is a new widget.
    QString focusedPath() {
        // With no focus widget this returns "(none)", so a comparison fails with a readable value
        // instead of a null dereference.
        QWidget* now = focused();
        if (!now) {
            return QStringLiteral("(none)");
        }
        QString path = now->objectName();
        // Only the nearest named ancestor is prefixed, e.g. "preset_<id>/applyButton"; unnamed
        // layers in between are skipped, and a widget with no named ancestor gives its bare name.
        for (QWidget* at = now->parentWidget(); at; at = at->parentWidget()) {
            if (!at->objectName().isEmpty()) {
                return at->objectName() + u'/' + path;
            }
        }
        return path;
    }
    // The shown widget of that name inside the shown widget named `parent`.
    QWidget* shown(const QString& parent, const QString& name) {
        // Names repeat across rows and hidden pages, so a match must be visible within the window
        // and its direct parent must carry the given name; otherwise nullptr.
        for (QWidget* widget : live.window.findChildren<QWidget*>(name)) {
            if (widget->isVisibleTo(&live.window) &&
                widget->parentWidget()->objectName() == parent) {
                return widget;
            }
        }
        return nullptr;
    }
    void press(int key) {
        // QTest::keyClick takes a Qt::Key, hence the cast from the int that callers pass as
        // Qt::Key_* values.
        QTest::keyClick(focused(), static_cast<Qt::Key>(key));
        live.settle();
    }
    // The purifier confirms: the command is over and it reports `state`.
    void answer(QMap<QString, QString> state) {
        // `busy` is cleared before the snapshot is set, so the window sees the command over when
        // the new report arrives.
        live.model.busy = false;
        DeviceSnapshot report =
            test::purifierSnapshot(LiveWindow::kNow, state, LiveWindow::sensors());
        report.name = QStringLiteral("Bedroom");
        live.model.snapshot = report;
        live.settle();
    }
    // The widgets that Tab reaches, in the order it reaches them. Tab goes round a ring, so
    // the order starts at the first purifier row, the window's first widget.
    QList<QWidget*> tabOrder() {
        // Walks the window's focus chain until it returns to the window; the guard caps the walk
        // at 1000 steps in case the chain never closes.
        QList<QWidget*> order;
        QWidget* at = &live.window;
        for (int guard = 0; guard < 1000; ++guard) {
            at = at->nextInFocusChain();
            if (at == &live.window) {
                break;
            }
            // A widget counts only if Tab can focus it, it is visible within the window and it has
            // no focus proxy.
            if ((at->focusPolicy() & Qt::TabFocus) && at->isVisibleTo(&live.window) &&
                !at->focusProxy()) {
                order.append(at);
            }
        }
        for (qsizetype i = 0; i < order.size(); ++i) {
            // Rotates the ring to start at the first purifier row: [a, b, row, c] becomes [row, c,
            // a, b]. With no row, the order is returned as walked.
            if (qobject_cast<PurifierRow*>(order[i])) {
                return order.mid(i) + order.mid(0, i);
            }
        }
        return order;
    }

    LiveWindow live;
    QStringList sent;
};

TEST_F(DashboardKeyboardGuiTest, FocusComesBackToTheControlUsedOnceTheCommandIsOver) {
    struct Case {
        const char* control;
        QString firstSend;
        QMap<QString, QString> answer;
        QString secondSend;
    };
    // A copy of the base state with the purifier reported on, so the power tile's next press must
    // ask for off.
    QMap<QString, QString> poweredOn = LiveWindow::state();
    poweredOn.insert(QStringLiteral("fpwr"), QStringLiteral("ON"));
    // The speed button sends no on/off flag, so both of its sends log "set_fan_speed -".
    const Case cases[] = {
        {"powerTile", QStringLiteral("set_power on"), poweredOn, QStringLiteral("set_power off")},
        {"applySpeed", QStringLiteral("set_fan_speed -"), poweredOn,
         QStringLiteral("set_fan_speed -")},
    };
    auto* more = live.find<QAbstractButton>(QStringLiteral("moreControls"));
    auto* card = live.find<ControlsCard>(QStringLiteral("controlsCard"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.control);
        sent.clear();
        // Resets `busy` and the report before each case, so one case cannot start with the
        // previous case's command still pending.
        answer(LiveWindow::state());
        auto* control = live.find<QWidget>(QString::fromLatin1(c.control));
        control->setFocus(Qt::TabFocusReason);
        ASSERT_EQ(focused(), control);

        press(Qt::Key_Space);
        ASSERT_EQ(sent, QStringList{c.firstSend});
        EXPECT_FALSE(control->isEnabled());
        // While the command waits, the next key press acts on nothing.
        EXPECT_NE(focused(), more);
        // A second Space while waiting must neither send again nor open More controls.
        press(Qt::Key_Space);
        EXPECT_FALSE(card->advanced()) << "a waiting key press opened More controls";
        EXPECT_EQ(sent.size(), 1);

        answer(c.answer);
        // Once the answer arrives, focus is back on the pressed control, so a third Space reaches
        // it.
        EXPECT_EQ(focused(), control);
        press(Qt::Key_Space);
        EXPECT_EQ(sent, (QStringList{c.firstSend, c.secondSend}));
    }
}

TEST_F(DashboardKeyboardGuiTest, FocusComesBackToARebuiltRowsButtonAndTabGoesOnInTheRow) {
    // Rows are named "preset_" plus the preset's id; the first preset is expected to be titled
    // Sleep.
    const QString row = QStringLiteral("preset_") + live.model.presets().first().id.toString();
    QWidget* apply = shown(row, QStringLiteral("applyButton"));
    ASSERT_NE(apply, nullptr);
    apply->setFocus(Qt::TabFocusReason);

    press(Qt::Key_Space);
    ASSERT_EQ(sent, QStringList{QStringLiteral("apply Sleep")});
    // While the row waits, focus must not have jumped to its neighbouring button.
    EXPECT_NE(focusedPath(), row + QStringLiteral("/removeButton"));
    answer(LiveWindow::state());
    // The row was rebuilt, so the match is by the path of names, not by the widget pointer.
    EXPECT_EQ(focusedPath(), row + QStringLiteral("/applyButton"));
    press(Qt::Key_Tab);
    EXPECT_EQ(focusedPath(), row + QStringLiteral("/removeButton"));
}

TEST_F(DashboardKeyboardGuiTest, RemovingARowMovesTheFocusToWhatFollowedIt) {
    live.model.presets = QList<ControlPreset>{live.preset(QStringLiteral("Sleep")),
                                              live.preset(QStringLiteral("Work"))};
    // Settles so both preset rows exist before their remove buttons are looked up.
    live.settle();
    const QString first = QStringLiteral("preset_") + live.model.presets()[0].id.toString();
    const QString second = QStringLiteral("preset_") + live.model.presets()[1].id.toString();
    struct Case {
        const char* name;
        QString row;
        QString then;
    };
    // The cases run in order on one window: after the first row goes, the second is the last one
    // left.
    const Case cases[] = {
        // The next row's first button.
        {"first of two", first, second + QStringLiteral("/applyButton")},
        // The last row gone: the next card's first button.
        {"the last one", second, QStringLiteral("schedulesCard/addScheduleButton")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget* remove = shown(c.row, QStringLiteral("removeButton"));
        ASSERT_NE(remove, nullptr);
        remove->setFocus(Qt::TabFocusReason);
        // deletePreset fakes an immediate delete, so focus must already have moved when the key
        // press returns.
        press(Qt::Key_Space);
        EXPECT_EQ(focusedPath(), c.then);
    }
}

TEST_F(DashboardKeyboardGuiTest, FocusLeftElsewhereWhileWaitingStaysThere) {
    auto* power = live.find<QWidget>(QStringLiteral("powerTile"));
    power->setFocus(Qt::TabFocusReason);
    // Leaves a power command pending, then the user moves focus before the answer arrives.
    press(Qt::Key_Space);
    auto* refresh = live.find<QWidget>(QStringLiteral("refreshButton"));
    refresh->setFocus(Qt::TabFocusReason);
    answer(LiveWindow::state());
    EXPECT_EQ(focused(), refresh);
}

TEST_F(DashboardKeyboardGuiTest, TabFollowsTheVisualOrderAndRowsAddedLaterJoinInPlace) {
    // Rows that arrive after the window was built: a second purifier, a second preset and a
    // second schedule.
    live.model.devices =
        QList<DeviceEntry>{{test::kSerial, QStringLiteral("Bedroom")},
                           {QStringLiteral("NK6-EU-ZZZ9"), QStringLiteral("Hall")}};
    QList<ControlPreset> presets = live.model.presets();
    presets.append(live.preset(QStringLiteral("Work")));
    live.model.presets = presets;
    QList<WeeklySchedule> schedules = live.model.schedules();
    schedules.append(WeeklySchedule(test::kSerial, QStringLiteral("Morning"), {2, 3}, 7, 0,
                                    schedules.first().request));
    live.model.schedules = schedules;
    live.settle();
    // Opening More controls puts its advanced controls into the focus ring.
    live.find<QAbstractButton>(QStringLiteral("moreControls"))->click();
    live.settle();

    const QList<QWidget*> order = tabOrder();
    // Rows repeat object names, so this returns every index of a name, not only the first.
    auto positions = [&](const QString& name) {
        QList<qsizetype> found;
        for (qsizetype i = 0; i < order.size(); ++i) {
            if (order[i]->objectName() == name) {
                found.append(i);
            }
        }
        return found;
    };
    // Groups in the order they stand on screen; within a group, top to bottom.
    const QStringList expected = {
        QStringLiteral("purifierRow"),
        QStringLiteral("settingsButton"),
        QStringLiteral("refreshButton"),
        QStringLiteral("connectionButton"),
        QStringLiteral("powerTile"),
        QStringLiteral("autoTile"),
        QStringLiteral("speedSlider"),
        QStringLiteral("applySpeed"),
        QStringLiteral("moreControls"),
        QStringLiteral("set_night_mode"),
        QStringLiteral("set_continuous_monitoring"),
        QStringLiteral("tile_pm25"),
        QStringLiteral("tile_formaldehyde"),
        QStringLiteral("range1"),
        QStringLiteral("clearHistoryButton"),
        QStringLiteral("saveCurrentButton"),
        QStringLiteral("applyButton"),
        QStringLiteral("removeButton"),
        QStringLiteral("addScheduleButton"),
        QStringLiteral("scheduleToggle"),
        QStringLiteral("removeScheduleButton"),
    };
    // Each name first appears after the one before it; rows stay inside their card.
    qsizetype previous = -1;
    // Each name's first stop must come strictly after the previous name's first stop; a missing
    // name fails at once.
    for (const QString& name : expected) {
        const QList<qsizetype> at = positions(name);
        ASSERT_FALSE(at.isEmpty()) << name.toStdString();
        EXPECT_GT(at.first(), previous) << name.toStdString() << " comes too early";
        previous = at.first();
    }
    // Every stop named `rows` must lie after the first `before` stop and before the first `after`
    // stop.
    const auto allBetween = [&](const QString& rows, const QString& before, const QString& after) {
        for (const qsizetype at : positions(rows)) {
            EXPECT_GT(at, positions(before).first()) << rows.toStdString();
            EXPECT_LT(at, positions(after).first()) << rows.toStdString();
        }
    };
    for (const qsizetype at : positions(QStringLiteral("purifierRow"))) {
        EXPECT_LT(at, positions(QStringLiteral("settingsButton")).first());
    }
    allBetween(QStringLiteral("removeButton"), QStringLiteral("saveCurrentButton"),
               QStringLiteral("addScheduleButton"));
    allBetween(QStringLiteral("applyButton"), QStringLiteral("saveCurrentButton"),
               QStringLiteral("addScheduleButton"));
    for (const qsizetype at : positions(QStringLiteral("removeScheduleButton"))) {
        EXPECT_GT(at, positions(QStringLiteral("addScheduleButton")).first());
    }
    // And by the key itself: after "Add schedule…" comes the first schedule's switch.
    live.find<QWidget>(QStringLiteral("addScheduleButton"))->setFocus(Qt::TabFocusReason);
    press(Qt::Key_Tab);
    EXPECT_EQ(focused()->objectName(), QStringLiteral("scheduleToggle"));
}

TEST_F(DashboardKeyboardGuiTest, TabStartsInTheSidebarAndEveryStopShowsItselfAndHasAName) {
    // The window as it first comes up: nothing has the focus yet.
    if (QWidget* now = focused()) {
        // Focus is cleared so the first Tab starts from nothing, as in a freshly shown window.
        now->clearFocus();
    }
    // With no focus widget the key goes to the window itself.
    QTest::keyClick(&live.window, Qt::Key_Tab);
    live.settle();
    QWidget* const first = focused();
    ASSERT_NE(first, nullptr);
    QList<QWidget*> stops;
    QStringList order;
    // Walks by real Tab presses until a stop repeats, focus is lost or 200 stops are reached.
    for (QWidget* at = first; at && !stops.contains(at) && stops.size() < 200; at = focused()) {
        stops.append(at);
        order.append(at->objectName());
        SCOPED_TRACE(QString::fromLatin1(at->metaObject()->className()).toStdString() + ' ' +
                     at->objectName().toStdString());
        EXPECT_TRUE(at->isVisible());
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(at);
        ASSERT_NE(face, nullptr);
        EXPECT_FALSE(face->text(QAccessible::Name).trimmed().isEmpty()) << "a stop without a name";
        // The stop is grabbed with focus and again after Tab moves on; identical images mean focus
        // draws nothing.
        const QImage withFocus = at->grab().toImage();
        press(Qt::Key_Tab);
        EXPECT_NE(at->grab().toImage(), withFocus) << "the focus does not show";
    }
    // The walk must close on the first stop, so no widget traps focus.
    EXPECT_EQ(focused(), first) << "Tab does not come round";
    // The sidebar first (its rows, then Settings…), then the main column from the top.
    ASSERT_GE(order.size(), 5);
    EXPECT_EQ(order.mid(0, 5),
              (QStringList{QStringLiteral("purifierRow"), QStringLiteral("settingsButton"),
                           QStringLiteral("refreshButton"), QStringLiteral("connectionButton"),
                           QStringLiteral("powerTile")}));
    EXPECT_EQ(order.last(), QStringLiteral("removeScheduleButton"));
}

// The rows come after the window is shown, once the keyring is read. The keyboard then starts
// on the selected purifier's row, whichever that is; a first Tab goes to "Settings…", the
// next to "Refresh". A focus the user has moved before the rows came stays where it is.
TEST(DashboardStartingFocusGuiTest, StartsOnTheSelectedRowUnlessTheUserMovedTheFocus) {
    struct Case {
        const char* name;
        int purifiers;
        int selected;
        bool userTabs;
    };
    const Case cases[] = {
        {"one purifier", 1, 0, false},
        {"the third of four", 4, 2, false},
        {"the 36th of 40, below the list's fold", 40, 35, false},
        {"the user pressed Tab first", 1, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LiveWindow live;
        QList<DeviceEntry> devices;
        // The selected index gets test::kSerial, the rest "NK6-EU-XYZ<i>"; with 4 and 2, the third
        // row is the one that must get focus.
        for (int i = 0; i < c.purifiers; ++i) {
            devices.append({i == c.selected ? test::kSerial : QStringLiteral("NK6-EU-XYZ%1").arg(i),
                            QStringLiteral("Room %1").arg(i)});
        }
        // The report is kept before it is cleared, so it can be published later as the first
        // report.
        const std::optional<DeviceSnapshot> snapshot = live.model.snapshot();
        // As the app opens: no purifier yet.
        live.model.devices = QList<DeviceEntry>();
        live.model.selected = QString();
        live.model.snapshot = std::nullopt;
        ASSERT_TRUE(live.show());
        ASSERT_NE(live.window.focusWidget(), nullptr);
        QWidget* chosen = nullptr;
        if (c.userTabs) {
            QTest::keyClick(live.window.focusWidget(), Qt::Key_Tab);
            live.settle();
            chosen = live.window.focusWidget();
            // Before any rows exist, one Tab from the starting focus goes to the sign-in button.
            ASSERT_EQ(chosen->objectName(), QStringLiteral("signInButton"));
        }

        live.model.devices = devices;
        live.model.selected = test::kSerial;
        // The sign-in card, and the button the user chose, stay until the first report.
        live.model.snapshot = c.userTabs ? std::nullopt : snapshot;
        live.settle();
        if (c.userTabs) {
            EXPECT_EQ(live.window.focusWidget(), chosen);
            continue;
        }
        auto* row = qobject_cast<PurifierRow*>(live.window.focusWidget());
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->id(), test::kSerial);
        EXPECT_TRUE(row->hasFocus());
        // Where the user can see it.
        auto* list = live.find<QScrollArea>(QStringLiteral("purifierList"));
        // The row's rectangle in the viewport's coordinates must fit inside the viewport; for the
        // 36th of 40 rows the list must have scrolled.
        const QRect shown(row->mapTo(list->viewport(), QPoint(0, 0)), row->size());
        EXPECT_TRUE(list->viewport()->rect().contains(shown))
            << shown.y() << " in " << list->viewport()->height();
        test::saveScreenshot(live.window, QStringLiteral("starting-focus-%1").arg(c.purifiers));
        QStringList next;
        // Presses Tab once per later row plus twice more: 4 rows with index 2 gives 3 presses (the
        // fourth row, Settings…, Refresh), and 40 with 35 gives 6.
        for (int i = 0; i < c.purifiers - c.selected + 1; ++i) {
            QTest::keyClick(live.window.focusWidget(), Qt::Key_Tab);
            live.settle();
            next.append(live.window.focusWidget()->objectName());
        }
        EXPECT_EQ(next.mid(next.size() - 2),
                  (QStringList{QStringLiteral("settingsButton"), QStringLiteral("refreshButton")}));
    }
}

// Pixels of `image` within a small distance of `color`.
int pixelsNear(const QImage& image, const QColor& color) {
    // Counts pixels whose red, green and blue differences sum below 40: off by 10 in each channel
    // sums 30 and counts, off by 15 sums 45 and does not. Alpha is ignored.
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor at = image.pixelColor(x, y);
            if (std::abs(at.red() - color.red()) + std::abs(at.green() - color.green()) +
                    std::abs(at.blue() - color.blue()) <
                40) {
                ++count;
            }
        }
    }
    return count;
}

TEST_F(DashboardKeyboardGuiTest, AFocusedReadingTileDoesNotLookSelected) {
    auto* grid = live.find<ReadingsGrid>(QStringLiteral("readingsGrid"));
    // The first tile is expected to start outlined as the selection, and the second is used as the
    // one given focus.
    ReadingTile* selected = grid->tiles()[0];
    ReadingTile* other = grid->tiles()[1];
    ASSERT_TRUE(selected->outlined());
    const QColor accent = QColor::fromRgbF(0.12f, 0.53f, 0.49f);
    const QImage plain = other->grab().toImage();
    other->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(other->hasFocus());
    const QImage focusedLook = other->grab().toImage();

    EXPECT_NE(focusedLook, plain) << "focus must show";
    // The selected tile shows over 100 pixels near the accent, while the focused one may show
    // none, so focus cannot reuse the selection's color.
    EXPECT_GT(pixelsNear(selected->grab().toImage(), accent), 100);
    EXPECT_EQ(pixelsNear(focusedLook, accent), 0) << "focus drawn like the selection outline";
    EXPECT_FALSE(other->outlined());
}

} // namespace
} // namespace nimbral
