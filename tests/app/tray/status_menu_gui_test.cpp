/*
 * Checks the tray's StatusMenu by giving it device snapshots, a selection and a message through
 * its closures, calling rebuild, and flattening the resulting QMenu into text lines with describe,
 * so a whole menu can be compared as a string list. Each fixture installs a fake clock fixed at
 * kNow, so the ages that reportingPurifier gives its readings are measured against a known time.
 * Other tests trigger items to see which closures run and whether the message clears, emit the
 * icon's and menu's signals directly, pop up the menu to check its drawn size, and draw the icon
 * on panels of several palettes to check its contrast. Screenshots are saved only when a
 * screenshot folder is set.
 */
#include "app/windows/tray/status_menu.h"
#include "tests/support/test_now.h"

#include "tests/app/dashboard/frame_screenshots.h"
#include "tests/app/dashboard/long_name_checks.h"
#include "tests/support/fake_clock.h"
#include "tests/support/german_locale.h"
#include "tests/support/qt_printers.h"

#include <QAction>
#include <QApplication>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QMenu>
#include <QPalette>
#include <QScreen>
#include <QSystemTrayIcon>

#include <gtest/gtest.h>

#include <optional>

namespace nimbral {
namespace {

using test::kNow;

// A connected purifier that reported its state and sensors `age` seconds ago.
DeviceSnapshot reportingPurifier(const QString& id, const QString& name,
                                 QMap<QString, QString> state, QMap<QString, QString> sensors = {},
                                 double age = 5) {
    // The stamps below read the two maps, so they must run before the maps are moved into the
    // snapshot at the end.
    DeviceSnapshot snapshot(id, name);
    snapshot.connected = true;
    snapshot.status = QStringLiteral("Connected locally");
    // Every state key gets its own observation time of kNow - age, for example kNow - 5 with the
    // default age.
    for (auto it = state.cbegin(); it != state.cend(); ++it) {
        snapshot.stateObservedAt.insert(it.key(), kNow - age);
    }
    for (auto it = sensors.cbegin(); it != sensors.cend(); ++it) {
        snapshot.sensorObservedAt.insert(it.key(), kNow - age);
    }
    snapshot.state = std::move(state);
    snapshot.sensors = std::move(sensors);
    // The default age of 5 yields a purifier the menu treats as fresh, while an age of 91 in the
    // stale case below yields one it treats as unavailable.
    snapshot.stateAt = kNow - age;
    snapshot.sensorsAt = kNow - age;
    return snapshot;
}

// Renders an item's data as " =" followed by the text. A QString gives " =S1", and a
// ControlRequest gives " =action:device", with "-" when no device is set, then ":on" or ":off" if
// enabled is set and ":speed" if speed is set, as in " =set_fan_speed:S1:4". Any other type,
// including no data, gives an empty string, so such items show only their title.
QString describeData(const QVariant& data) {
    if (data.metaType() == QMetaType::fromType<QString>()) {
        return QStringLiteral(" =") + data.toString();
    }
    if (data.metaType() == QMetaType::fromType<ControlRequest>()) {
        const auto request = data.value<ControlRequest>();
        QString text = QStringLiteral(" =") + request.action + QLatin1Char(':') +
                       request.deviceID.value_or(QStringLiteral("-"));
        if (request.enabled) {
            text += *request.enabled ? QStringLiteral(":on") : QStringLiteral(":off");
        }
        if (request.speed) {
            text += QLatin1Char(':') + QString::number(*request.speed);
        }
        return text;
    }
    return {};
}

// One line per item: "-" for a separator, else "[x] " when checked, the title as shown,
// " (off)" when disabled, the item's data; a submenu's items follow, indented.
QStringList describe(const QMenu* menu, const QString& indent = {}) {
    QStringList lines;
    for (const QAction* action : menu->actions()) {
        if (action->isSeparator()) {
            lines << indent + QStringLiteral("-");
            continue;
        }
        // text() keeps the menu's escaped ampersand, which is why a purifier named "Bed & Bath" is
        // expected as "Bed && Bath".
        QString line = indent + (action->isChecked() ? QStringLiteral("[x] ") : QString()) +
                       action->text() +
                       (action->isEnabled() ? QString() : QStringLiteral(" (off)")) +
                       describeData(action->data());
        lines << line;
        // A submenu's items follow its own line, two more spaces in, so nesting shows as
        // indentation in the flat list.
        if (action->menu()) {
            lines << describe(action->menu(), indent + QStringLiteral("  "));
        }
    }
    return lines;
}

// Every built menu ends with these three lines, with or without purifiers.
const QStringList kFooter{QStringLiteral("-"), QStringLiteral("Open Nimbral…"),
                          QStringLiteral("Quit Nimbral")};

// Builds the ten indented lines of the Manual Fan Speed submenu for one serial. For example,
// speeds("S1", true, 4) marks only "  [x] 4 =set_fan_speed:S1:4", std::nullopt marks none, and
// enabled false appends " (off)" to all ten.
QStringList speeds(const QString& serial, bool enabled, std::optional<int> checked) {
    QStringList lines;
    for (int n = 1; n <= 10; ++n) {
        lines << QStringLiteral("  ") + (checked == n ? QStringLiteral("[x] ") : QString()) +
                     QString::number(n) + (enabled ? QString() : QStringLiteral(" (off)")) +
                     QStringLiteral(" =set_fan_speed:") + serial + QLatin1Char(':') +
                     QString::number(n);
    }
    return lines;
}

// One table row: the purifiers the snapshots closure returns, the serial the selected closure
// returns, the message assigned to the menu, and the describe output expected after rebuild.
struct MenuCase {
    const char* name;
    QList<DeviceSnapshot> snapshots;
    std::optional<QString> selected;
    std::optional<QString> message;
    QStringList expected;
};

class StatusMenuGuiTest : public ::testing::Test {
protected:
    // Declared before menu, so the fake clock is installed before the menu is constructed and
    // outlives it.
    test::InstalledFakeClock time{kNow};
    StatusMenu menu;

    // The closures capture copies of the case's lists, so a case may go out of scope after the
    // build. Every call replaces all three inputs, so a later build in the same test fully
    // overrides an earlier one, while the other closures stay as set.
    QStringList build(const MenuCase& c) {
        menu.snapshots = [snapshots = c.snapshots] {
            return snapshots;
        };
        menu.selected = [selected = c.selected] {
            return selected;
        };
        menu.message = c.message;
        menu.rebuild();
        return describe(menu.menu());
    }

    // Looks only at the direct items of `in`, or of the main menu when `in` is null, and matches
    // the displayed text exactly. After recording a test failure it returns nullptr.
    QAction* item(const QString& title, const QMenu* in = nullptr) {
        for (QAction* action : (in ? in : menu.menu())->actions()) {
            if (action->text() == title) {
                return action;
            }
        }
        ADD_FAILURE() << "no item " << title.toStdString();
        return nullptr;
    }
};

TEST_F(StatusMenuGuiTest, BuildsTheMenuFromSnapshotsSelectionAndMessage) {
    const QMap<QString, QString> running{{QStringLiteral("fpwr"), QStringLiteral("ON")},
                                         {QStringLiteral("auto"), QStringLiteral("OFF")},
                                         {QStringLiteral("fnsp"), QStringLiteral("0004")}};
    const QMap<QString, QString> air{{QStringLiteral("p25r"), QStringLiteral("12")},
                                     {QStringLiteral("p10r"), QStringLiteral("7.50")},
                                     {QStringLiteral("hact"), QStringLiteral("0045")}};
    const QMap<QString, QString> automatic{{QStringLiteral("fpwr"), QStringLiteral("OFF")},
                                           {QStringLiteral("auto"), QStringLiteral("ON")},
                                           {QStringLiteral("fnsp"), QStringLiteral("0004")}};

    // In the first case the empty list ignores both the selection and the message. In the second,
    // no selection still picks the only purifier: fpwr ON offers to turn the power off, auto OFF
    // offers to turn automatic mode on, fnsp "0004" checks speed 4, and "7.50" and "0045" show as
    // 7.5 and 45. In the third, the unknown "gone" falls back to the first name in order, with
    // "Room 2" before "Room 10". In the fourth, the reading 91 seconds old and the missing fpwr
    // disable every control, while Refresh stays enabled.
    const QList<MenuCase> cases{
        {"no purifiers",
         {},
         QStringLiteral("S1"),
         QStringLiteral("left over"),
         QStringList{QStringLiteral("No paired purifiers (off)"),
                     QStringLiteral("Pair a Purifier…")} +
             kFooter},
        {"one running purifier with readings",
         {reportingPurifier(QStringLiteral("S1"), QStringLiteral("Office"), running, air)},
         std::nullopt,
         std::nullopt,
         QStringList{QStringLiteral("Office"), QStringLiteral("  [x] Office =S1"),
                     QStringLiteral("Connected (off)"), QStringLiteral("-"),
                     QStringLiteral("Turn Power Off =set_power:S1:off"),
                     QStringLiteral("Automatic Mode =set_auto_mode:S1:on"),
                     QStringLiteral("Manual Fan Speed")} +
             speeds(QStringLiteral("S1"), true, 4) +
             QStringList{QStringLiteral("-"), QStringLiteral("PM2.5: 12 µg/m³ (off)"),
                         QStringLiteral("PM10: 7.5 µg/m³ (off)"),
                         QStringLiteral("Humidity: 45 % (off)"),
                         QStringLiteral("Refresh Readings =S1")} +
             kFooter},
        {"selection not listed: first by name, numbers by value, ampersand whole, message",
         {reportingPurifier(QStringLiteral("S10"), QStringLiteral("Room 10"), automatic),
          reportingPurifier(QStringLiteral("S2"), QStringLiteral("Room 2"), automatic),
          reportingPurifier(QStringLiteral("S9"), QStringLiteral("Bed & Bath"), automatic),
          reportingPurifier(QStringLiteral("S8"), QStringLiteral("Room 2"), automatic)},
         QStringLiteral("gone"),
         QStringLiteral("Purifier is offline or its state is stale."),
         QStringList{QStringLiteral("Bed && Bath"), QStringLiteral("  [x] Bed && Bath =S9"),
                     QStringLiteral("  Room 2 =S2"), QStringLiteral("  Room 2 =S8"),
                     QStringLiteral("  Room 10 =S10"), QStringLiteral("Connected (off)"),
                     QStringLiteral("Purifier is offline or its state is stale. (off)"),
                     QStringLiteral("-"), QStringLiteral("Turn Power On =set_power:S9:on"),
                     QStringLiteral("[x] Automatic Mode =set_auto_mode:S9:off"),
                     QStringLiteral("Manual Fan Speed")} +
             speeds(QStringLiteral("S9"), true, std::nullopt) +
             QStringList{QStringLiteral("-"), QStringLiteral("PM2.5: Unavailable (off)"),
                         QStringLiteral("PM10: Unavailable (off)"),
                         QStringLiteral("Humidity: Unavailable (off)"),
                         QStringLiteral("Refresh Readings =S9")} +
             kFooter},
        {"stale selected purifier, power not reported",
         {reportingPurifier(QStringLiteral("S1"), QStringLiteral("Office"), running, air),
          reportingPurifier(QStringLiteral("S2"), QStringLiteral("Hall"),
                            {{QStringLiteral("auto"), QStringLiteral("OFF")}}, air, 91)},
         QStringLiteral("S2"),
         std::nullopt,
         QStringList{QStringLiteral("Hall"), QStringLiteral("  [x] Hall =S2"),
                     QStringLiteral("  Office =S1"),
                     QStringLiteral("Unavailable · open Nimbral to reconnect (off)"),
                     QStringLiteral("-"), QStringLiteral("Turn Power On (off) =set_power:S2:on"),
                     QStringLiteral("Automatic Mode (off) =set_auto_mode:S2:on"),
                     QStringLiteral("Manual Fan Speed (off)")} +
             speeds(QStringLiteral("S2"), false, std::nullopt) +
             QStringList{QStringLiteral("-"), QStringLiteral("PM2.5: Unavailable (off)"),
                         QStringLiteral("PM10: Unavailable (off)"),
                         QStringLiteral("Humidity: Unavailable (off)"),
                         QStringLiteral("Refresh Readings =S2")} +
             kFooter},
    };
    for (const MenuCase& c : cases) {
        // Names the failing row in the output, since all rows share one expectation.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(build(c), c.expected);
    }
}

// The picker's title and its list show a name as a line across the screens can: a long name
// whole, a name of a megabyte cut there (the menu would measure all of it each time it
// opens), never inside a character.
TEST_F(StatusMenuGuiTest, ANameIsCutToALineAcrossTheScreens) {
    const QMap<QString, QString> running{{QStringLiteral("fpwr"), QStringLiteral("ON")}};
    // Characters of two units each, after one unit when needed, so that a cut at the
    // screens' width in pixels falls inside one.
    const bool evenCut = menu.menu()->screen()->virtualSize().width() % 2 == 0;
    // The first entry checks that a long name is kept whole, and the second checks that a name of
    // 2^20 repeats is cut at the screens' width.
    const struct {
        const char* label;
        QString name;
    } names[] = {
        {"300 characters", test::longName(QStringLiteral("Upstairs Living Room "), 300)},
        {"1 MB, the cut inside a character",
         (evenCut ? QStringLiteral("A") : QString()) +
             test::longName(QStringLiteral("\U0001D40D\U0001D41E"), 1 << 20)},
    };
    for (const auto& c : names) {
        SCOPED_TRACE(c.label);
        // The selection is the one purifier, so its name becomes both the picker's title and the
        // first entry of the picker's submenu.
        build({"",
               {reportingPurifier(QStringLiteral("S1"), c.name, running)},
               QStringLiteral("S1"),
               std::nullopt,
               {}});
        // value(0) gives a null pointer when the menu is empty, so the assertion must come before
        // the submenu is used.
        QAction* picker = menu.menu()->actions().value(0);
        ASSERT_TRUE(picker && picker->menu());
        // Each text is checked against the menu that shows it, so the title and the list entry are
        // measured in their own menus.
        EXPECT_TRUE(test::showsTheScreensWorthOf(picker->text(), c.name, *menu.menu()));
        EXPECT_TRUE(test::showsTheScreensWorthOf(picker->menu()->actions().value(0)->text(), c.name,
                                                 *picker->menu()));
    }
}

TEST_F(StatusMenuGuiTest, ReadingTakesTheFirstKeyThatIsWhollyANumber) {
    struct ReadingCase {
        QMap<QString, QString> sensors;
        const char* pm25;
        const char* humidity;
    };
    // "n/a" is not a number, so pm25's 8 is used. "inf" in p25r blocks that fallback and shows
    // Unavailable. A negative value and " 12" with a leading space are rejected. "1e2" reads as
    // 100, and 1234567 prints in six significant digits as 1.23457e+06.
    const QList<ReadingCase> cases{
        {{{QStringLiteral("p25r"), QStringLiteral("n/a")},
          {QStringLiteral("pm25"), QStringLiteral("8")}},
         "PM2.5: 8 µg/m³",
         "Humidity: Unavailable"},
        {{{QStringLiteral("p25r"), QStringLiteral("inf")},
          {QStringLiteral("pm25"), QStringLiteral("8")}},
         "PM2.5: Unavailable",
         "Humidity: Unavailable"},
        {{{QStringLiteral("p25r"), QStringLiteral("-1")},
          {QStringLiteral("hact"), QStringLiteral(" 12")}},
         "PM2.5: Unavailable",
         "Humidity: Unavailable"},
        {{{QStringLiteral("pm25"), QStringLiteral("0.25")},
          {QStringLiteral("hact"), QStringLiteral("1e2")}},
         "PM2.5: 0.25 µg/m³",
         "Humidity: 100 %"},
        {{{QStringLiteral("pm25"), QStringLiteral("1234567")},
          {QStringLiteral("hact"), QStringLiteral("0")}},
         "PM2.5: 1.23457e+06 µg/m³",
         "Humidity: 0 %"},
    };
    test::GermanLocale german; // the decimal point stays a point
    for (const ReadingCase& c : cases) {
        SCOPED_TRACE(c.pm25);
        // Empty state and no selection leave the only purifier selected, so the menu's readings
        // come from c.sensors alone.
        build({"",
               {reportingPurifier(QStringLiteral("S1"), QStringLiteral("Office"), {}, c.sensors)},
               {},
               {},
               {}});
        const QStringList lines = describe(menu.menu());
        // Readings are disabled items, hence the " (off)" suffix, and a failure prints the whole
        // menu to show what was built instead.
        EXPECT_TRUE(lines.contains(QString::fromUtf8(c.pm25) + QStringLiteral(" (off)")))
            << lines.join('\n').toStdString();
        EXPECT_TRUE(lines.contains(QString::fromUtf8(c.humidity) + QStringLiteral(" (off)")))
            << lines.join('\n').toStdString();
    }
}

TEST_F(StatusMenuGuiTest, ItemsRunTheirClosuresAndChoicesClearTheMessage) {
    QStringList calls;
    // Each closure appends one line naming its call, so the order of triggers can be checked at
    // the end.
    menu.select = [&](const QString& serial) {
        calls << QStringLiteral("select ") + serial;
    };
    menu.send = [&](const ControlRequest& request) {
        calls << QStringLiteral("send ") + request.action + QLatin1Char(' ') +
                     request.deviceID.value_or(QString());
    };
    menu.refresh = [&](const QString& serial) {
        calls << QStringLiteral("refresh ") + serial;
    };
    menu.open = [&] {
        calls << QStringLiteral("open");
    };
    menu.quit = [&] {
        calls << QStringLiteral("quit");
    };
    const QMap<QString, QString> running{{QStringLiteral("fpwr"), QStringLiteral("ON")},
                                         {QStringLiteral("auto"), QStringLiteral("OFF")}};
    build({"",
           {reportingPurifier(QStringLiteral("S1"), QStringLiteral("Office"), running),
            reportingPurifier(QStringLiteral("S2"), QStringLiteral("Hall"), running)},
           QStringLiteral("S1"),
           QStringLiteral("Change not confirmed. Open Nimbral to check the connection."),
           {}});

    // Refresh goes to the selected purifier, S1, and leaves the failure message in place.
    item(QStringLiteral("Refresh Readings"))->trigger();
    EXPECT_TRUE(menu.message) << "refreshing keeps the failure line";
    // Choosing Hall from Office's picker calls select with S2 and clears the message. The menu is
    // not rebuilt, so the later controls still carry S1, as the expected calls show.
    item(QStringLiteral("Hall"), item(QStringLiteral("Office"))->menu())->trigger();
    EXPECT_FALSE(menu.message);

    // The message is set again before each control, since each trigger is expected to clear it on
    // its own.
    menu.message = QStringLiteral("failed");
    item(QStringLiteral("Turn Power Off"))->trigger();
    EXPECT_FALSE(menu.message);
    menu.message = QStringLiteral("failed");
    // Speed 7 is found inside the Manual Fan Speed submenu, and its request names set_fan_speed
    // for S1.
    item(QStringLiteral("7"), item(QStringLiteral("Manual Fan Speed"))->menu())->trigger();
    EXPECT_FALSE(menu.message);

    item(QStringLiteral("Open Nimbral…"))->trigger();
    item(QStringLiteral("Quit Nimbral"))->trigger();
    EXPECT_EQ(calls, (QStringList{QStringLiteral("refresh S1"), QStringLiteral("select S2"),
                                  QStringLiteral("send set_power S1"),
                                  QStringLiteral("send set_fan_speed S1"), QStringLiteral("open"),
                                  QStringLiteral("quit")}));

    // Without purifiers, pairing opens the window.
    calls.clear();
    // This build replaces only the snapshots, the selection and the message, so the recording
    // closures set above still apply.
    build({"", {}, {}, {}, {}});
    item(QStringLiteral("Pair a Purifier…"))->trigger();
    EXPECT_EQ(calls, QStringList{QStringLiteral("open")});
}

TEST_F(StatusMenuGuiTest, RebuildsWhenAboutToShowAndRunsWithoutATray) {
    // The offscreen platform has no tray host: the icon exists all the same.
    EXPECT_FALSE(QSystemTrayIcon::isSystemTrayAvailable());
    ASSERT_NE(menu.icon(), nullptr);
    EXPECT_EQ(menu.icon()->toolTip(), QStringLiteral("Nimbral"));
    EXPECT_EQ(menu.icon()->contextMenu(), menu.menu());
    EXPECT_FALSE(menu.icon()->icon().isNull());

    int opened = 0;
    menu.open = [&] {
        ++opened;
    };
    // Both activation reasons are emitted, and only Trigger is expected to reach open.
    emit menu.icon()->activated(QSystemTrayIcon::Trigger);
    emit menu.icon()->activated(QSystemTrayIcon::Context);
    EXPECT_EQ(opened, 1) << "only a left click opens the window";

    QList<DeviceSnapshot> snapshots;
    // The closure returns the live list by reference, so appending to it changes what the next
    // aboutToShow builds without calling build.
    menu.snapshots = [&] {
        return snapshots;
    };
    emit menu.menu()->aboutToShow();
    EXPECT_EQ(describe(menu.menu()).first(), QStringLiteral("No paired purifiers (off)"));
    // A purifier with no state and no sensors is still enough to put its name first as the
    // picker's title.
    snapshots << reportingPurifier(QStringLiteral("S1"), QStringLiteral("Office"), {});
    emit menu.menu()->aboutToShow();
    EXPECT_EQ(describe(menu.menu()).first(), QStringLiteral("Office"));
    // Rebuilding leaves no old submenu behind.
    EXPECT_EQ(menu.menu()->findChildren<QMenu*>(Qt::FindDirectChildrenOnly).size(), 2);
}

TEST_F(StatusMenuGuiTest, ShowsEveryLineInFull) {
    const QMap<QString, QString> running{{QStringLiteral("fpwr"), QStringLiteral("ON")},
                                         {QStringLiteral("auto"), QStringLiteral("OFF")},
                                         {QStringLiteral("fnsp"), QStringLiteral("0006")}};
    build({"",
           {reportingPurifier(QStringLiteral("S1"), QStringLiteral("Bed & Bath"), running,
                              {{QStringLiteral("p25r"), QStringLiteral("12")},
                               {QStringLiteral("p10r"), QStringLiteral("18")},
                               {QStringLiteral("hact"), QStringLiteral("46")}}),
            reportingPurifier(QStringLiteral("S2"), QStringLiteral("Office"), running)},
           QStringLiteral("S1"),
           QStringLiteral("Change not confirmed. Open Nimbral to check the connection."),
           {}});
    QMenu* shown = menu.menu();
    // The menu is popped up so that grab captures its laid-out size rather than an unshown widget.
    shown->popup(QPoint(0, 0));
    const QImage image = shown->grab().toImage();
    // Wide enough for the longest line, tall enough for all 15 items and 3 separators.
    const QFontMetrics metrics(shown->font());
    // The failure message is the widest text in this menu, so the image must be at least as wide
    // as that line in the menu's font.
    EXPECT_GE(image.width(), metrics.horizontalAdvance(QStringLiteral(
                                 "Change not confirmed. Open Nimbral to check the connection.")));
    EXPECT_GE(image.height(), 15 * metrics.height());
    // Screenshots are written only when a folder is set, so ordinary runs save nothing.
    if (const QString folder = test::screenshotFolder(); !folder.isEmpty()) {
        image.save(folder + QStringLiteral("/tray-menu.png"));
        QMenu* speeds = item(QStringLiteral("Manual Fan Speed"))->menu();
        speeds->popup(QPoint(0, 0));
        speeds->grab().save(folder + QStringLiteral("/tray-fan-speed.png"));
        // The fan speed submenu is hidden before the glyph is saved, and the main menu is hidden
        // at the end, so no popup stays open for later tests.
        speeds->hide();
        menu.icon()->icon().pixmap(64).save(folder + QStringLiteral("/tray-glyph.png"));
    }
    shown->hide();
}

// The glyph on a panel of the palette's window colour: its drawn pixels must stand off the
// panel by at least half the scale of luminance, whichever way the panel is lit.
TEST(StatusMenuIconGuiTest, GlyphStandsOutOnDarkAndLightPanelsAndFollowsPaletteChanges) {
    // The application palette is saved here and restored after the loop, so later tests see the
    // palette they started with.
    const QPalette original = QApplication::palette();
    struct Panel {
        const char* name;
        QColor window;
        QColor text;
        bool dark;
    };
    // The "dim" panel has lightnessF near 0.19 and text near 0.28, a gap of about 0.09, so a glyph
    // drawn in WindowText alone could not reach the 0.5 gap checked below.
    const Panel panels[] = {
        {"dark", QColor(0x20, 0x22, 0x25), QColor(0xEE, 0xEE, 0xEE), true},
        {"light", QColor(0xF2, 0xF2, 0xF2), QColor(0x1A, 0x1A, 0x1A), false},
        // A theme whose text colour hardly differs from its window colour.
        {"dim", QColor(0x30, 0x30, 0x30), QColor(0x48, 0x48, 0x48), true},
    };
    // A single menu serves every panel, so each palette change must reach an icon that already
    // exists.
    StatusMenu menu;
    for (const Panel& panel : panels) {
        SCOPED_TRACE(panel.name);
        QPalette palette = original;
        palette.setColor(QPalette::Window, panel.window);
        palette.setColor(QPalette::WindowText, panel.text);
        // Set after the menu exists: the icon must be drawn again on the change.
        QApplication::setPalette(palette);

        // The conversion to ARGB32 gives every pixel an alpha channel that qAlpha can read.
        const QImage glyph =
            menu.icon()->icon().pixmap(22).toImage().convertToFormat(QImage::Format_ARGB32);
        // The glyph is composed over the panel colour so the measured colours are those a viewer
        // would see.
        QImage shown(glyph.size(), QImage::Format_ARGB32);
        shown.fill(panel.window);
        QPainter(&shown).drawImage(0, 0, glyph);
        int drawn = 0;
        double darkest = 1;
        double lightest = 0;
        for (int y = 0; y < glyph.height(); ++y) {
            for (int x = 0; x < glyph.width(); ++x) {
                // Only nearly opaque pixels (alpha above 200) count, so faint antialiased edges do
                // not pull darkest or lightest toward the panel.
                if (qAlpha(glyph.pixel(x, y)) > 200) {
                    ++drawn;
                    const double luminance = QColor(shown.pixel(x, y)).lightnessF();
                    // Starting darkest at 1 and lightest at 0 lets the first counted pixel set
                    // both.
                    darkest = std::min(darkest, luminance);
                    lightest = std::max(lightest, luminance);
                }
            }
        }
        // At least 21 opaque pixels are required, so an empty or almost empty icon fails before
        // any contrast is judged.
        ASSERT_GT(drawn, 20) << "the glyph draws something";
        const double ground = panel.window.lightnessF();
        if (panel.dark) {
            // On the "dark" panel the ground is about 0.135, so every opaque pixel must reach a
            // lightness of at least about 0.635.
            EXPECT_GE(darkest - ground, 0.5) << "a light glyph on a dark panel";
        } else {
            // On the "light" panel the ground is about 0.949, so no opaque pixel may be lighter
            // than about 0.449.
            EXPECT_GE(ground - lightest, 0.5) << "a dark glyph on a light panel";
        }
        if (const QString folder = test::screenshotFolder(); !folder.isEmpty()) {
            QImage large(96, 96, QImage::Format_ARGB32);
            large.fill(panel.window);
            QPainter(&large).drawPixmap(16, 16, menu.icon()->icon().pixmap(64));
            large.save(folder + QStringLiteral("/tray-icon-%1.png").arg(QLatin1String(panel.name)));
        }
    }
    QApplication::setPalette(original);
}

} // namespace
} // namespace nimbral
