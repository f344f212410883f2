#include "app/windows/dashboard/fitted_label.h"
#include "app/windows/dashboard/purifier_row.h"
#include "tests/app/dashboard/app_font.h"
#include "tests/app/dashboard/frame_screenshots.h"
#include "tests/app/dashboard/live_window.h"
#include "tests/app/dashboard/long_name_checks.h"
#include "tests/support/qt_printers.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QHelpEvent>
#include <QMenuBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextDocument>

#include <gtest/gtest.h>

namespace nimbral {
namespace {

QString repeated(const QString& piece, int length) {
    QString text;
    while (text.size() < length) {
        text += piece;
    }
    return text.left(length).trimmed();
}

// A purifier's name comes from the account: any length, any script. At the smallest window
// no name may push a button out of it, widen the main column past its viewport, or spill out
// of its sidebar row.
TEST(DashboardLayoutGuiTest, NoNameMakesTheWindowWiderThanItself) {
    struct Case {
        const char* label;
        QString name;
    };
    const Case cases[] = {
        {"1 character", QStringLiteral("A")},
        {"38 characters", QStringLiteral("Living Room Purifier by the Big Window")},
        {"75 characters", repeated(QStringLiteral("Upstairs Living Room Purifier "), 75)},
        {"200 characters", repeated(QStringLiteral("Purifier in the Corner "), 200)},
        {"one 75-character word", QString(75, u'W')},
        {"CJK", repeated(QStringLiteral("客厅空气净化器靠近大窗户的角落"), 40)},
        {"right to left", repeated(QStringLiteral("מטהר אוויר בסלון ליד החלון הגדול "), 70)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        test::LiveWindow live(c.name);
        ASSERT_TRUE(live.show());
        ASSERT_EQ(live.window.size(), MainWindow::kMinimumSize);

        auto* scroll = live.find<QScrollArea>(QStringLiteral("mainColumn"));
        QWidget* viewport = scroll->viewport();
        EXPECT_LE(scroll->widget()->width(), viewport->width());
        EXPECT_FALSE(scroll->horizontalScrollBar()->isVisible());
        const QRect viewportArea(viewport->mapTo(&live.window, QPoint(0, 0)), viewport->size());
        auto* sidebar = live.find(QStringLiteral("sidebar"));
        const QRect sidebarArea(sidebar->mapTo(&live.window, QPoint(0, 0)), sidebar->size());

        int checked = 0;
        for (QAbstractButton* button : live.window.findChildren<QAbstractButton*>()) {
            if (!button->isVisibleTo(&live.window) || button->window() != &live.window) {
                continue;
            }
            const QRect area(button->mapTo(&live.window, QPoint(0, 0)), button->size());
            const QRect room = viewport->isAncestorOf(button) ? viewportArea : sidebarArea;
            const QString what = button->objectName() + u' ' + button->text();
            // Only the width is at stake: the column scrolls down, never sideways.
            EXPECT_GE(area.left(), room.left()) << what.toStdString();
            EXPECT_LE(area.right(), room.right()) << what.toStdString();
            ++checked;
        }
        EXPECT_GT(checked, 20);

        auto* title = live.find<FittedLabel>(QStringLiteral("purifierName"));
        EXPECT_EQ(title->text(), c.name);
        EXPECT_EQ(title->accessibleName(), c.name);
        EXPECT_LE(title->mapTo(&live.window, QPoint(title->width(), 0)).x(),
                  viewportArea.right() + 1);
        EXPECT_EQ(title->toolTip(), title->isElided() ? c.name : QString());
        EXPECT_EQ(title->shownLines().size(), 1);

        const QList<PurifierRow*> rows = live.dashboard().findChildren<PurifierRow*>();
        ASSERT_EQ(rows.size(), 1);
        PurifierRow* row = rows.first();
        auto* rowName = row->findChild<FittedLabel*>();
        const QStringList lines = rowName->shownLines();
        EXPECT_GE(lines.size(), 1);
        EXPECT_LE(lines.size(), 2);
        // Every line it draws fits the label, and the label the row: nothing is cut off.
        EXPECT_GE(rowName->height(), rowName->heightForWidth(rowName->width()));
        EXPECT_TRUE(row->rect().contains(QRect(rowName->pos(), rowName->size())));
        for (const QString& line : lines) {
            EXPECT_LE(rowName->fontMetrics().horizontalAdvance(line), rowName->width())
                << line.toStdString();
        }
        EXPECT_EQ(QAccessible::queryAccessibleInterface(row)->text(QAccessible::Name), c.name);
        QHelpEvent help(QEvent::ToolTip, QPoint(4, 4), row->mapToGlobal(QPoint(4, 4)));
        QCoreApplication::sendEvent(row, &help);
        EXPECT_EQ(row->toolTip(), row->isNameElided() ? c.name : QString());
        if (c.name.size() >= 75) {
            EXPECT_TRUE(title->isElided());
            EXPECT_TRUE(row->isNameElided());
            EXPECT_EQ(lines.size(), 2);
        }
        if (c.name.size() == 1) {
            EXPECT_FALSE(title->isElided());
            EXPECT_FALSE(row->isNameElided());
        }
        QApplication::processEvents();
    }
}

// A name of a megabyte shows as a long name does: the title as its first 200 characters cut
// to the title's width, the sidebar row with the lines of those 200 characters, and their
// tooltips as much of it as a line across the screens can show. The name itself stays whole.
TEST(DashboardLayoutGuiTest, AMegabyteNameShowsAsItsStartDoes) {
    const QString name = test::longName(QStringLiteral("Upstairs Living Room Purifier "), 1 << 20);
    const QString start = name.left(200);
    struct RowDrawn {
        QStringList lines;
        int height = 0;
    };
    const auto draw = [&](const QString& shownName, RowDrawn& row) {
        test::LiveWindow live(shownName);
        ASSERT_TRUE(live.show());
        auto* title = live.find<FittedLabel>(QStringLiteral("purifierName"));
        EXPECT_EQ(title->shownLines(), QStringList{title->fontMetrics().elidedText(
                                           start, Qt::ElideRight, title->contentsRect().width())});
        const QList<PurifierRow*> rows = live.dashboard().findChildren<PurifierRow*>();
        ASSERT_EQ(rows.size(), 1);
        EXPECT_TRUE(title->isElided());
        EXPECT_TRUE(rows[0]->isNameElided());
        row = {rows[0]->findChild<FittedLabel*>()->shownLines(), rows[0]->height()};
        if (shownName.size() < name.size()) {
            return;
        }
        // Compared without printing a megabyte on failure.
        EXPECT_TRUE(title->text() == name);
        EXPECT_TRUE(title->accessibleName() == name);
        EXPECT_TRUE(rows[0]->name() == name);
        EXPECT_TRUE(QAccessible::queryAccessibleInterface(rows[0])->text(QAccessible::Name) ==
                    name);
        EXPECT_TRUE(test::showsTheScreensWorthOf(title->toolTip(), name, *title));
        QHelpEvent help(QEvent::ToolTip, QPoint(4, 4), rows[0]->mapToGlobal(QPoint(4, 4)));
        QCoreApplication::sendEvent(rows[0], &help);
        EXPECT_TRUE(test::showsTheScreensWorthOf(rows[0]->toolTip(), name, *rows[0]));
    };
    RowDrawn whole;
    RowDrawn ofStart;
    {
        SCOPED_TRACE("a megabyte");
        draw(name, whole);
    }
    {
        SCOPED_TRACE("its first 200 characters");
        draw(start, ofStart);
    }
    EXPECT_EQ(whole.lines.size(), 2);
    EXPECT_EQ(whole.lines, ofStart.lines);
    EXPECT_EQ(whole.height, ofStart.height);
}

// Counts the resizes of purifier rows, application-wide.
class PurifierRowResizeCounter final : public QObject {
public:
    PurifierRowResizeCounter() { QCoreApplication::instance()->installEventFilter(this); }
    ~PurifierRowResizeCounter() override { QCoreApplication::instance()->removeEventFilter(this); }
    int resizes = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        resizes += event->type() == QEvent::Resize && qobject_cast<PurifierRow*>(watched);
        return false;
    }
};

// Purifiers that arrive together (a pairing loaded at start) are laid out in one pass: each
// row is sized a fixed few times, not once for every other row. When each row was shown into
// the shown list, every row laid the window out again and resized the rows before it, which
// for a thousand purifiers took seconds. The list scrolls: it is sized to its rows' height,
// then to the width its scroll bar leaves, and each of those sizes each row once more.
TEST(DashboardLayoutGuiTest, PurifiersArrivingTogetherAreLaidOutInOnePass) {
    test::LiveWindow live;
    ASSERT_TRUE(live.show());
    constexpr int kRows = 60;
    QList<DeviceEntry> devices;
    for (int i = 0; i < kRows; ++i) {
        devices.append({QStringLiteral("AB-%1").arg(i), QStringLiteral("Room %1").arg(i)});
    }
    PurifierRowResizeCounter counter;
    live.model.devices = devices;
    live.settle();
    const QList<PurifierRow*> rows = live.dashboard().findChildren<PurifierRow*>();
    ASSERT_EQ(rows.size(), kRows);
    EXPECT_TRUE(rows.last()->isVisibleTo(&live.window));
    EXPECT_LE(counter.resizes, 3 * kRows);
}

TEST(DashboardLayoutGuiTest, ALongNameAtTheSmallestSize) {
    test::LiveWindow live(repeated(QStringLiteral("Upstairs Living Room Purifier "), 75));
    ASSERT_TRUE(live.show());
    auto* apply = live.find<QAbstractButton>(QStringLiteral("applySpeed"));
    auto* disconnect = live.find<QAbstractButton>(QStringLiteral("connectionButton"));
    auto* viewport = live.find<QScrollArea>(QStringLiteral("mainColumn"))->viewport();
    for (QAbstractButton* button : {apply, disconnect}) {
        EXPECT_LE(button->mapTo(viewport, QPoint(button->width(), 0)).x(), viewport->width());
    }
    test::saveScreenshot(live.window, QStringLiteral("long-name-940x680"));
}

// Whether every widget the user can see lies inside the window, and a widget inside a
// scrolling area inside that area's sides (it scrolls down, never sideways).
::testing::AssertionResult everythingInside(QWidget& window) {
    const QRect room = window.rect();
    for (QWidget* child : window.findChildren<QWidget*>()) {
        if (!child->isVisibleTo(&window) || child->window() != &window) {
            continue;
        }
        // The outermost scrolling area's viewport that holds the widget, if any.
        QWidget* viewport = nullptr;
        for (QWidget* up = child->parentWidget(); up && up != &window; up = up->parentWidget()) {
            if (qobject_cast<QAbstractScrollArea*>(up->parentWidget())) {
                viewport = up;
            }
        }
        const QRect area(child->mapTo(&window, QPoint(0, 0)), child->size());
        // What scrolls may run past its area's bottom, never past its sides.
        const QRect seen =
            viewport ? QRect(viewport->mapTo(&window, QPoint(0, 0)), viewport->size()) : room;
        const bool inside = viewport ? area.left() >= seen.left() && area.right() <= seen.right()
                                     : room.contains(area);
        if (!inside) {
            return ::testing::AssertionFailure()
                   << child->metaObject()->className() << ' ' << child->objectName().toStdString()
                   << " at (" << area.left() << ", " << area.top() << ") " << area.width() << "x"
                   << area.height() << " runs out of the window's " << room.width() << "x"
                   << room.height();
        }
    }
    return ::testing::AssertionSuccess();
}

// At its least size, with its menu bar above the content, nothing runs past the window's
// edge (the sidebar's settings button at the bottom last), whatever the application font.
TEST(DashboardLayoutGuiTest, AtTheLeastSizeEverythingStaysInTheWindow) {
    for (const double points : {9.0, 12.0, 14.0}) {
        SCOPED_TRACE(points);
        test::AppFont font(points);
        test::LiveWindow live;
        live.window.menuBar()->addMenu(QStringLiteral("Nimbral"));
        ASSERT_TRUE(live.show());
        live.window.resize(live.window.minimumSize());
        live.settle();
        EXPECT_GE(live.window.height(),
                  MainWindow::kMinimumSize.height() + live.window.menuBar()->height());
        EXPECT_TRUE(everythingInside(live.window));
        auto* settings = live.find(QStringLiteral("settingsButton"));
        ASSERT_NE(settings, nullptr);
        EXPECT_TRUE(settings->isVisible());
        test::saveScreenshot(live.window,
                             QStringLiteral("least-size-%1pt").arg(static_cast<int>(points)));
    }
}

// With more purifiers than the sidebar holds, its list scrolls: each row keeps the height
// its name needs (a long one keeps its second line) and the settings button stays in sight.
TEST(DashboardLayoutGuiTest, ManyPurifiersScrollAndKeepTheirRows) {
    for (const int count : {25, 40}) {
        SCOPED_TRACE(count);
        test::LiveWindow live;
        QList<DeviceEntry> devices;
        for (int i = 0; i < count; ++i) {
            devices.append({QStringLiteral("AB-%1").arg(i),
                            i == count / 2 ? QStringLiteral("Upstairs Living Room Purifier by the "
                                                            "Big Window")
                                           : QStringLiteral("Room %1").arg(i)});
        }
        live.model.devices = devices;
        ASSERT_TRUE(live.show());
        ASSERT_EQ(live.window.size(), MainWindow::kMinimumSize);

        const QList<PurifierRow*> rows = live.dashboard().findChildren<PurifierRow*>();
        ASSERT_EQ(rows.size(), count);
        for (PurifierRow* row : rows) {
            EXPECT_EQ(row->height(), row->heightForWidth(row->width()))
                << row->name().toStdString();
            EXPECT_GE(row->height(), row->sizeHint().height()) << row->name().toStdString();
        }
        EXPECT_EQ(rows[count / 2]->findChild<FittedLabel*>()->shownLines().size(), 2);

        auto* list = live.find<QScrollArea>(QStringLiteral("purifierList"));
        ASSERT_NE(list, nullptr);
        EXPECT_TRUE(list->isAncestorOf(rows.first()));
        EXPECT_GT(list->verticalScrollBar()->maximum(), 0);
        EXPECT_TRUE(everythingInside(live.window));
        EXPECT_TRUE(live.find(QStringLiteral("settingsButton"))->isVisible());
        test::saveScreenshot(live.window, QStringLiteral("sidebar-%1-purifiers").arg(count));
    }
}

// A purifier's name comes from the account or the purifier: in a tooltip, which Qt shows as
// rich text when it looks like markup, it must still read as written.
TEST(DashboardLayoutGuiTest, AnElidedNameWithMarkupShowsAsWrittenInItsTooltip) {
    const QString names[] = {
        QStringLiteral("<b>Bedroom</b> <img src=\"/usr/share/pixmaps/debian-logo.png\"> & "
                       "<i>upstairs</i> by the window"),
        QStringLiteral("Living room purifier beside the big window near the door"),
    };
    for (const QString& name : names) {
        FittedLabel label(1);
        label.setFullText(name);
        label.resize(60, label.sizeHint().height());
        label.show();
        ASSERT_TRUE(label.isElided()) << name.toStdString();
        const QString tip = label.toolTip();
        QString seen = tip;
        if (Qt::mightBeRichText(tip)) {
            QTextDocument document;
            document.setHtml(tip);
            seen = document.toPlainText();
        }
        EXPECT_EQ(seen, name) << tip.toStdString();
    }
}

} // namespace
} // namespace nimbral
