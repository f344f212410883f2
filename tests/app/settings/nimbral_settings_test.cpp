/*
 * Drives the NimbralSettings window against a DashboardModel whose closures only record their
 * calls in calls and saved. Each test writes model fields, calls settle so queued events reach the
 * window, then inspects child widgets found by object name. The tests cover the fixed window shape
 * and how fields follow the loading, paired, busy and permission states. They check that alert
 * steppers clamp stray stored values and that every user action goes through a closure while the
 * window keeps showing the model until the model changes. They also cover keyboard focus held on a
 * control while it is disabled, and the forget confirmation box.
 */
#include "app/windows/editors/stepper.h"
#include "app/windows/settings/nimbral_settings.h"
#include "tests/app/dashboard/frame_screenshots.h"
#include "tests/app/dashboard/long_name_checks.h"
#include "tests/support/german_locale.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QLabel>
#include <QMessageBox>
#include <QProxyStyle>
#include <QPushButton>
#include <QScrollArea>
#include <QStandardItemModel>
#include <QStyleOptionComboBox>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace nimbral {
namespace {

// The settings window over a model whose closures only record their calls.
class NimbralSettingsGuiTest : public ::testing::Test {
protected:
    // Each closure appends one readable line, such as "login 1" or "select NK6-EU-B", so cases
    // compare calls against a single expected string. The closures are all set before the window
    // is built from the model.
    NimbralSettingsGuiTest() {
        model.saveAlerts = [this](const AirAlertSettings& s) {
            saved.push_back(s);
        };
        model.checkUpdates = [this] {
            calls << QStringLiteral("checkUpdates");
        };
        model.setAutomaticUpdates = [this](bool on) {
            calls << QStringLiteral("setAutomaticUpdates %1").arg(on);
        };
        model.setConnectionPreference = [this](ConnectionPreference p) {
            calls << QStringLiteral("setConnectionPreference ") + rawValue(p);
        };
        model.select = [this](const QString& id) {
            calls << QStringLiteral("select ") + id;
        };
        model.pair = [this] {
            calls << QStringLiteral("pair");
        };
        model.systemControls = [this] {
            calls << QStringLiteral("systemControls");
        };
        model.mcp = [this] {
            calls << QStringLiteral("mcp");
        };
        model.privacy = [this] {
            calls << QStringLiteral("privacy");
        };
        model.forget = [this] {
            calls << QStringLiteral("forget");
        };
        model.login = [this](bool on) {
            calls << QStringLiteral("login %1").arg(on);
        };
        window = std::make_unique<NimbralSettings>(model);
        // The window is shown so that isVisible checks on its children report real visibility.
        window->show();
    }
    // Gives two purifiers, the second named with an ampersand, selects the first, and sets whether
    // the remote connection entries are offered.
    void pair(bool remote) {
        model.loading = false;
        model.devices =
            QList<DeviceEntry>{{QStringLiteral("NK6-EU-A"), QStringLiteral("Study")},
                               {QStringLiteral("NK6-EU-B"), QStringLiteral("Bed & Bath")}};
        model.selected = QStringLiteral("NK6-EU-A");
        model.remoteAvailable = remote;
        settle();
    }
    // Runs pending events so that model writes made just before reach the window ahead of the
    // checks.
    void settle() { QApplication::processEvents(); }

    // A missing child records a failure carrying its object name and yields null.
    template <typename T> T* child(const char* name) const {
        T* found = window->findChild<T*>(QString::fromUtf8(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    Stepper* stepper(const char* name) const { return child<Stepper>(name); }
    // Collects the texts of all entries in the named picker, in order.
    QStringList pickerEntries(const char* name) const {
        QStringList result;
        auto* picker = child<QComboBox>(name);
        for (int i = 0; i < picker->count(); ++i) {
            result << picker->itemText(i);
        }
        return result;
    }
    // Reads the enabled flag of one entry in the connection picker through its QStandardItemModel.
    // Index 0 is the local entry; 1 and 2 are the two remote-dependent entries.
    bool entryEnabled(int index) const {
        auto* items = qobject_cast<QStandardItemModel*>(child<QComboBox>("connection")->model());
        return items->item(index)->isEnabled();
    }

    // Holds the closures the window calls. Tests write its fields directly to change what the
    // window shows.
    DashboardModel model;
    std::unique_ptr<NimbralSettings> window;
    // Every settings copy passed to saveAlerts, one element per call.
    std::vector<AirAlertSettings> saved;
    // One line per call to any other closure.
    QStringList calls;
};

TEST_F(NimbralSettingsGuiTest, IsOneFixedWindowWithACloseButtonOnly) {
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Nimbral Settings"));
    EXPECT_EQ(window->size(), QSize(560, 560));
    // Equal minimum and maximum sizes mean the window cannot be resized.
    EXPECT_EQ(window->minimumSize(), window->maximumSize());
    const Qt::WindowFlags flags = window->windowFlags();
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
    EXPECT_EQ(child<QLabel>("version")->text(),
              QStringLiteral("Nimbral ") + QCoreApplication::applicationVersion());
    window->close();
    EXPECT_FALSE(window->isVisible());
    // Closing only hides the window; the object survives so it can be shown again.
    EXPECT_FALSE(window->testAttribute(Qt::WA_DeleteOnClose)) << "hidden, kept for reuse";
}

// The cases run in order, and each arrange step builds on the state the previous one left. For
// example, "second purifier" relies on pair(true) from the case before, and "loading again" keeps
// the devices already set.
TEST_F(NimbralSettingsGuiTest, FieldsFollowTheModelState) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        QStringList purifiers;
        int purifierIndex;
        bool connectionEnabled;
        bool remoteEntries;
        bool remoteNote;
        bool pairEnabled;
        bool forgetEnabled;
        bool notificationsEnabled;
    };
    // The window shows the ampersand in "Bed & Bath" doubled, so the picker does not read it as a
    // mnemonic.
    const QStringList both{QStringLiteral("Study"), QStringLiteral("Bed && Bath")};
    // Each row gives, in order: picker entries, current index, connection picker enabled, remote
    // entries enabled, remote note shown, pair enabled, forget enabled, notifications enabled.
    const Case cases[] = {
        {"loading at start-up", [] {}, {}, -1, false, false, true, false, false, true},
        {"nothing paired",
         [&] { model.loading = false; },
         {},
         -1,
         false,
         false,
         true,
         true,
         false,
         true},
        {"paired without cloud", [&] { pair(false); }, both, 0, true, false, true, true, true,
         true},
        {"paired with cloud", [&] { pair(true); }, both, 0, true, true, false, true, true, true},
        {"second purifier", [&] { model.selected = QStringLiteral("NK6-EU-B"); }, both, 1, true,
         true, false, true, true, true},
        {"command in progress", [&] { model.busy = true; }, both, 1, false, true, false, true, true,
         true},
        {"permission asked", [&] { model.notificationPermissionPending = true; }, both, 1, false,
         true, false, true, true, false},
        {"found, not paired, selected",
         [&] {
             model.busy = false;
             model.notificationPermissionPending = false;
             // NK6-EU-C is not among the devices, so the picker has no current entry and reports
             // index -1.
             model.selected = QStringLiteral("NK6-EU-C");
         },
         both, -1, true, true, false, true, true, true},
        {"loading again", [&] { model.loading = true; }, both, -1, true, true, false, false, false,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        settle();
        EXPECT_EQ(pickerEntries("purifier"), c.purifiers);
        EXPECT_EQ(child<QComboBox>("purifier")->currentIndex(), c.purifierIndex);
        EXPECT_EQ(child<QComboBox>("connection")->isEnabled(), c.connectionEnabled);
        // The local entry stays enabled in every case, even while loading.
        EXPECT_TRUE(entryEnabled(0)) << "local network is always available";
        EXPECT_EQ(entryEnabled(1), c.remoteEntries);
        EXPECT_EQ(entryEnabled(2), c.remoteEntries);
        EXPECT_EQ(child<QLabel>("remoteNote")->isVisible(), c.remoteNote);
        EXPECT_EQ(child<QPushButton>("pair")->isEnabled(), c.pairEnabled);
        EXPECT_EQ(child<QPushButton>("forget")->isEnabled(), c.forgetEnabled);
        EXPECT_EQ(child<QGroupBox>("notifications")->isEnabled(), c.notificationsEnabled);
    }
    // Only model fields were written, so no closure may have been called.
    EXPECT_TRUE(calls.isEmpty()) << "model writes call nothing";
    EXPECT_TRUE(saved.empty());
}

TEST_F(NimbralSettingsGuiTest, ShowsTheModelTextsAsTheyAre) {
    EXPECT_EQ(pickerEntries("connection"),
              (QStringList{"Local network", "Dyson cloud", "Automatic (local first)"}));
    // Markup and an ampersand in the account text must be shown literally, which the PlainText
    // format guarantees.
    model.account = QStringLiteral("<b>Keyring</b> & more");
    model.notificationStatus = QStringLiteral("Alerts are optional.");
    model.connectionPreference = ConnectionPreference::automatic;
    model.automaticUpdates = true;
    model.loginEnabled = true;
    settle();
    EXPECT_EQ(child<QLabel>("account")->text(), QStringLiteral("<b>Keyring</b> & more"));
    EXPECT_EQ(child<QLabel>("account")->textFormat(), Qt::PlainText);
    EXPECT_EQ(child<QLabel>("notificationStatus")->text(), QStringLiteral("Alerts are optional."));
    EXPECT_EQ(child<QComboBox>("connection")->currentText(),
              QStringLiteral("Automatic (local first)"));
    EXPECT_TRUE(child<QCheckBox>("automaticUpdates")->isChecked());
    EXPECT_TRUE(child<QCheckBox>("login")->isChecked());
}

// The purifier picker shows a name as a line across the screens can: a long name whole, a
// name of a megabyte cut there, as the picker would measure all of it.
TEST_F(NimbralSettingsGuiTest, ThePickerCutsANameToALineAcrossTheScreens) {
    // The second name is so long that the picker must cut it rather than measure all of it.
    const QString fitting = test::longName(QStringLiteral("Upstairs Living Room "), 300);
    const QString huge = test::longName(QStringLiteral("Upstairs Living Room "), 1 << 20);
    model.loading = false;
    model.devices = QList<DeviceEntry>{{QStringLiteral("NK6-EU-A"), fitting},
                                       {QStringLiteral("NK6-EU-B"), huge}};
    model.selected = QStringLiteral("NK6-EU-B");
    settle();
    const QStringList entries = pickerEntries("purifier");
    ASSERT_EQ(entries.size(), 2);
    auto* picker = child<QComboBox>("purifier");
    EXPECT_TRUE(test::showsTheScreensWorthOf(entries[0], fitting, *picker));
    EXPECT_TRUE(test::showsTheScreensWorthOf(entries[1], huge, *picker));
    // The huge name is still selectable as the current entry.
    EXPECT_EQ(picker->currentIndex(), 1);
}

// Records the text the style is asked to draw as a picker's chosen entry, and where.
class LabelRecorder final : public QProxyStyle {
public:
    // Records only CE_ComboBoxLabel drawing for combo box options, then always hands the call on,
    // so painting itself is unchanged.
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
        if (const auto* box = qstyleoption_cast<const QStyleOptionComboBox*>(option);
            box && element == CE_ComboBoxLabel) {
            drawn = box->currentText;
            // The edit field rectangle is the room the label text had to fit into.
            area = subControlRect(CC_ComboBox, box, SC_ComboBoxEditField, widget);
        }
        QProxyStyle::drawControl(element, option, painter, widget);
    }
    // These are mutable because drawControl is a const override.
    mutable QString drawn;
    mutable QRect area;
};

// A long name in the purifier picker is cut to the picker's width with an ellipsis, as the
// sidebar and the title cut it, and the picker stays inside the window.
TEST_F(NimbralSettingsGuiTest, ThePickerCutsALongNameWithAnEllipsis) {
    const QString name = QStringLiteral("Upstairs Living Room Purifier by the Big Window Facing "
                                        "the Garden and the Old Oak Tree");
    model.loading = false;
    model.devices = QList<DeviceEntry>{{QStringLiteral("NK6-EU-A"), name}};
    model.selected = QStringLiteral("NK6-EU-A");
    settle();
    auto* picker = child<QComboBox>("purifier");
    auto* recorder = new LabelRecorder;
    // Parented to the picker so it is deleted with it; setStyle does not take ownership of the
    // style.
    recorder->setParent(picker);
    picker->setStyle(recorder);
    // repaint paints at once, so recorder->drawn is filled before it is read below.
    picker->repaint();

    const QWidget* viewport = window->findChild<QScrollArea*>()->viewport();
    // The picker's right edge, mapped into viewport coordinates, must not pass the viewport width.
    EXPECT_LE(picker->mapTo(viewport, QPoint(picker->width(), 0)).x(), viewport->width());
    const QString drawn = recorder->drawn;
    ASSERT_FALSE(drawn.isEmpty());
    // U+2026 is the ellipsis character. Once it is dropped with chopped(1), the rest must be the
    // start of the name.
    EXPECT_TRUE(drawn.endsWith(QChar(0x2026))) << drawn.toStdString();
    EXPECT_TRUE(name.startsWith(drawn.chopped(1))) << drawn.toStdString();
    // The cut text fits inside the edit field that the style reported.
    EXPECT_LE(picker->fontMetrics().horizontalAdvance(drawn), recorder->area.width());
    test::saveScreenshot(*window, QStringLiteral("settings-long-name"));
}

TEST_F(NimbralSettingsGuiTest, DefaultAlertSettingsAreShown) {
    EXPECT_EQ(stepper("threshold")->text(), QStringLiteral("PM2.5 threshold: 35 µg/m³"));
    EXPECT_EQ(stepper("sustainedMinutes")->text(),
              QStringLiteral("Above threshold for 10 minutes"));
    EXPECT_EQ(stepper("filterPercent")->text(), QStringLiteral("Remind at 10% filter life"));
    EXPECT_EQ(stepper("quietStart")->text(), QStringLiteral("From 22:00"));
    EXPECT_EQ(stepper("quietEnd")->text(), QStringLiteral("Until 8:00"));
    EXPECT_FALSE(child<QCheckBox>("particles")->isChecked());
    EXPECT_FALSE(child<QCheckBox>("filters")->isChecked());
    EXPECT_TRUE(child<QCheckBox>("quietHours")->isChecked());
    test::saveScreenshot(*window, QStringLiteral("settings-top"));
    test::saveScreenshot(*window->findChild<QScrollArea*>()->widget(),
                         QStringLiteral("settings-form"));
}

TEST_F(NimbralSettingsGuiTest, EveryAlertChangeSavesAWholeCopyAndShowsTheModelAgain) {
    // Field order, as in the settings helper further down: particles, filters, threshold,
    // sustained minutes, filter percent, quiet hours, quiet start, quiet end. A threshold of 35.5
    // is shown as 35.
    model.alertSettings = AirAlertSettings{true, false, 35.5, 10, 10, true, 22, 8};
    settle();
    // The base copy that every case starts from and changes one field of.
    const AirAlertSettings base = model.alertSettings();
    struct Case {
        const char* name;
        std::function<void()> act;
        std::function<void(AirAlertSettings&)> expect;
    };
    const Case cases[] = {
        {"particles off", [&] { child<QCheckBox>("particles")->click(); },
         [](AirAlertSettings& s) {
             s.particles = false;
         }},
        {"filters on", [&] { child<QCheckBox>("filters")->click(); },
         [](AirAlertSettings& s) {
             s.filters = true;
         }},
        {"quiet hours off", [&] { child<QCheckBox>("quietHours")->click(); },
         [](AirAlertSettings& s) {
             s.quietHours = false;
         }},
        {"threshold up keeps the fraction", [&] { stepper("threshold")->upButton()->click(); },
         [](AirAlertSettings& s) {
             // A step adds one and keeps the fraction: 35.5 goes to 36.5, not to 36.
             s.threshold = 36.5;
         }},
        {"threshold down", [&] { stepper("threshold")->downButton()->click(); },
         [](AirAlertSettings& s) {
             s.threshold = 34.5;
         }},
        {"minutes up", [&] { stepper("sustainedMinutes")->upButton()->click(); },
         [](AirAlertSettings& s) {
             s.sustainedMinutes = 11;
         }},
        {"filter down", [&] { stepper("filterPercent")->downButton()->click(); },
         [](AirAlertSettings& s) {
             s.filterPercent = 9;
         }},
        {"quiet start up", [&] { stepper("quietStart")->upButton()->click(); },
         [](AirAlertSettings& s) {
             s.quietStart = 23;
         }},
        {"quiet end down", [&] { stepper("quietEnd")->downButton()->click(); },
         [](AirAlertSettings& s) {
             s.quietEnd = 7;
         }},
    };
    // Because saveAlerts leaves the model unchanged, the window snaps back to the base values
    // after each settle. The cases therefore do not add up; each one saves exactly one changed
    // copy.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        saved.clear();
        c.act();
        settle();
        AirAlertSettings expected = base;
        c.expect(expected);
        ASSERT_EQ(saved.size(), 1u);
        EXPECT_EQ(saved[0], expected);
        // The controller has not published anything, so the window still shows the model.
        EXPECT_TRUE(child<QCheckBox>("particles")->isChecked());
        EXPECT_FALSE(child<QCheckBox>("filters")->isChecked());
        EXPECT_TRUE(child<QCheckBox>("quietHours")->isChecked());
        EXPECT_EQ(stepper("threshold")->text(), QStringLiteral("PM2.5 threshold: 35 µg/m³"));
        EXPECT_EQ(stepper("quietStart")->text(), QStringLiteral("From 22:00"));
    }
}

// Each case stores settings, checks the stepper label against the raw stored value, and checks
// which buttons are enabled. It can then press once and check the clamped value that gets saved.
TEST_F(NimbralSettingsGuiTest, SteppersStopAtTheirBoundsAndBringStrayValuesBack) {
    struct Case {
        const char* name;
        AirAlertSettings stored;
        const char* stepperName;
        QString label;
        bool down;
        bool up;
        int press; // -1, +1 or 0 for none
        std::function<bool(const AirAlertSettings&)> savedAs;
    };
    const auto settings = [](double threshold, std::int64_t minutes, std::int64_t percent,
                             std::int64_t start, std::int64_t end) {
        // Both alert toggles are off and quiet hours are on; only the five stepper values vary.
        return AirAlertSettings{false, false, threshold, minutes, percent, true, start, end};
    };
    constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
    constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The limits seen here are 1 to 250 for threshold, 60 for minutes, 1 at the low end for
    // percent, 23 for quiet start and 0 for quiet end. Values out of range are shown as stored but
    // pulled into range on the first press. For example, 1e300 pressed down saves 250, -0.5
    // pressed up saves 1, and NaN leaves both buttons enabled and saves 1 on up. At 249.5, up
    // saves 250 rather than 250.5.
    const Case cases[] = {
        {"threshold at 250", settings(250, 10, 10, 22, 8), "threshold",
         "PM2.5 threshold: 250 µg/m³", true, false, 0, nullptr},
        {"threshold at 1", settings(1, 10, 10, 22, 8), "threshold", "PM2.5 threshold: 1 µg/m³",
         false, true, 0, nullptr},
        {"threshold 249.5 up", settings(249.5, 10, 10, 22, 8), "threshold",
         "PM2.5 threshold: 249 µg/m³", true, true, 1,
         [](const AirAlertSettings& s) {
             return s.threshold == 250;
         }},
        {"threshold far above", settings(1e300, 10, 10, 22, 8), "threshold",
         "PM2.5 threshold: 1e+300 µg/m³", true, false, -1,
         [](const AirAlertSettings& s) {
             return s.threshold == 250;
         }},
        {"threshold below zero", settings(-0.5, 10, 10, 22, 8), "threshold",
         "PM2.5 threshold: 0 µg/m³", false, true, 1,
         [](const AirAlertSettings& s) {
             return s.threshold == 1;
         }},
        {"threshold not a number", settings(nan, 10, 10, 22, 8), "threshold",
         "PM2.5 threshold: nan µg/m³", true, true, 1,
         [](const AirAlertSettings& s) {
             return s.threshold == 1;
         }},
        {"minutes at 60", settings(35, 60, 10, 22, 8), "sustainedMinutes",
         "Above threshold for 60 minutes", true, false, 0, nullptr},
        {"minutes at the 64-bit maximum", settings(35, kMax, 10, 22, 8), "sustainedMinutes",
         "Above threshold for 9223372036854775807 minutes", true, false, -1,
         [](const AirAlertSettings& s) {
             return s.sustainedMinutes == 60;
         }},
        {"percent at the 64-bit minimum", settings(35, 10, kMin, 22, 8), "filterPercent",
         "Remind at -9223372036854775808% filter life", false, true, 1,
         [](const AirAlertSettings& s) {
             return s.filterPercent == 1;
         }},
        {"percent at 1", settings(35, 10, 1, 22, 8), "filterPercent", "Remind at 1% filter life",
         false, true, 0, nullptr},
        {"quiet start 99", settings(35, 10, 10, 99, 8), "quietStart", "From 99:00", true, false, -1,
         [](const AirAlertSettings& s) {
             return s.quietStart == 23;
         }},
        {"quiet end at 0", settings(35, 10, 10, 22, 0), "quietEnd", "Until 0:00", false, true, 0,
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        saved.clear();
        model.alertSettings = c.stored;
        settle();
        Stepper* s = stepper(c.stepperName);
        EXPECT_EQ(s->text(), c.label);
        EXPECT_EQ(s->downButton()->isEnabled(), c.down);
        EXPECT_EQ(s->upButton()->isEnabled(), c.up);
        // Displaying an out-of-range value must not write a clamped value back.
        EXPECT_TRUE(saved.empty()) << "showing a stored value saves nothing";
        if (c.press != 0) {
            (c.press > 0 ? s->upButton() : s->downButton())->click();
            ASSERT_EQ(saved.size(), 1u);
            EXPECT_TRUE(c.savedAs(saved[0]));
        }
    }
}

// Under a German locale the label still prints no decimal separator. The value is cut toward zero
// (35.9 gives 35, -1.5 gives -1, -0.5 gives 0 without a sign). The cases show 9.1e18 written in
// full and 1e19 in exponent form.
TEST(NimbralSettingsTest, ThresholdLabelDropsTheFractionInTheCLocale) {
    test::GermanLocale german;
    struct Case {
        double value;
        const char* text;
    };
    const Case cases[] = {
        {35.0, "35"},
        {35.9, "35"},
        {249.99, "249"},
        {-0.5, "0"},
        {-1.5, "-1"},
        {1234567.0, "1234567"},
        {9.1e18, "9100000000000000000"},
        {1e19, "1e+19"},
        {-1e300, "-1e+300"},
        {std::numeric_limits<double>::infinity(), "inf"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(NimbralSettings::thresholdText(c.value), QString::fromUtf8(c.text));
    }
}

TEST_F(NimbralSettingsGuiTest, QuietHourSteppersHideWithTheirToggleAndKeepTheirValues) {
    // With quiet hours off, both quiet steppers hide. Turning the toggle back on shows the stored
    // 21 and 7 unchanged.
    model.alertSettings = AirAlertSettings{false, false, 35, 10, 10, false, 21, 7};
    settle();
    EXPECT_FALSE(stepper("quietStart")->isVisible());
    EXPECT_FALSE(stepper("quietEnd")->isVisible());
    EXPECT_TRUE(stepper("threshold")->isVisible()) << "other steppers always show";
    model.alertSettings = AirAlertSettings{false, false, 35, 10, 10, true, 21, 7};
    settle();
    EXPECT_TRUE(stepper("quietStart")->isVisible());
    EXPECT_EQ(stepper("quietStart")->text(), QStringLiteral("From 21:00"));
    EXPECT_EQ(stepper("quietEnd")->text(), QStringLiteral("Until 7:00"));
}

TEST_F(NimbralSettingsGuiTest, ButtonsAndPickersCallTheirClosuresAndShowTheModelAgain) {
    // With the remote connection available and two purifiers, picker index 1 means the second
    // purifier, and connection index 1 means the cloud preference.
    pair(true);
    struct Case {
        const char* name;
        std::function<void()> act;
        QString call;
    };
    const Case cases[] = {
        {"check", [&] { child<QPushButton>("checkUpdates")->click(); }, "checkUpdates"},
        {"automatic updates", [&] { child<QCheckBox>("automaticUpdates")->click(); },
         "setAutomaticUpdates 1"},
        {"login", [&] { child<QCheckBox>("login")->click(); }, "login 1"},
        {"system controls", [&] { child<QPushButton>("systemControls")->click(); },
         "systemControls"},
        {"pair", [&] { child<QPushButton>("pair")->click(); }, "pair"},
        {"mcp", [&] { child<QPushButton>("mcp")->click(); }, "mcp"},
        {"privacy", [&] { child<QPushButton>("privacy")->click(); }, "privacy"},
        {"purifier", [&] { emit child<QComboBox>("purifier")->activated(1); }, "select NK6-EU-B"},
        {"connection", [&] { emit child<QComboBox>("connection")->activated(1); },
         "setConnectionPreference cloud"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        calls.clear();
        c.act();
        settle();
        EXPECT_EQ(calls, QStringList{c.call});
    }
    // None of the closures changed the model, so the window shows its values again.
    EXPECT_FALSE(child<QCheckBox>("automaticUpdates")->isChecked());
    EXPECT_FALSE(child<QCheckBox>("login")->isChecked());
    EXPECT_EQ(child<QComboBox>("purifier")->currentIndex(), 0);
    EXPECT_EQ(child<QComboBox>("connection")->currentText(), QStringLiteral("Local network"));
    EXPECT_TRUE(saved.empty());
}

// Switching a control on disables it while its change waits. Focus must stay on it rather than
// moving on, come back to it once it is enabled again, and Tab must then reach the next control by
// name.
TEST_F(NimbralSettingsGuiTest, TheKeyboardStaysOnTheControlUsedWhileItsChangeIsApplied) {
    pair(true);
    window->activateWindow();
    // Key clicks need the window to be active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    // As the controller does: an alert switched on waits for the notification permission,
    // a connection change for the purifier.
    model.saveAlerts = [this](const AirAlertSettings& s) {
        model.alertSettings = s;
        model.notificationPermissionPending = true;
    };
    model.setConnectionPreference = [this](ConnectionPreference p) {
        model.connectionPreference = p;
        model.busy = true;
    };
    struct Case {
        const char* control;
        Qt::Key key;
        std::function<void()> done;
        const char* next;
    };
    const Case cases[] = {
        {"particles", Qt::Key_Space, [this] { model.notificationPermissionPending = false; },
         "decrease"},
        {"connection", Qt::Key_Down, [this] { model.busy = false; }, "pair"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.control);
        auto* control = child<QWidget>(c.control);
        control->setFocus(Qt::TabFocusReason);
        // Space toggles the checkbox and Down picks the next connection entry, each of which
        // triggers its replaced closure.
        QTest::keyClick(control, c.key);
        settle();
        ASSERT_FALSE(control->isEnabled());
        EXPECT_NE(window->focusWidget(), child<QWidget>(c.next)) << "moved on while waiting";
        // Ends the wait so the control becomes enabled again.
        c.done();
        settle();
        EXPECT_EQ(window->focusWidget(), control);
        QTest::keyClick(window->focusWidget(), Qt::Key_Tab);
        ASSERT_NE(window->focusWidget(), nullptr);
        EXPECT_EQ(window->focusWidget()->objectName(), QString::fromLatin1(c.next));
    }
}

// The forget button only opens a window-modal box. Cancel is both the default and the escape
// button, so Enter or Escape never forgets anything.
TEST_F(NimbralSettingsGuiTest, ForgettingAsksFirstWithCancelAsTheDefault) {
    pair(false);
    child<QPushButton>("forget")->click();
    ASSERT_TRUE(window->showForget());
    QMessageBox* box = window->forgetBox();
    EXPECT_EQ(box->text(), QStringLiteral("Forget all paired purifiers?"));
    EXPECT_EQ(box->informativeText(),
              QStringLiteral("Removes saved pairing, history and schedules on this computer. You "
                             "can pair again later."));
    EXPECT_EQ(box->defaultButton(), box->button(QMessageBox::Cancel));
    EXPECT_EQ(box->escapeButton(), box->button(QMessageBox::Cancel));
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(box->windowModality(), Qt::WindowModal);
    test::saveScreenshot(*box, QStringLiteral("settings-forget"));
    box->button(QMessageBox::Cancel)->click();
    // Runs pending deferred deletions so the dismissed box is gone before showForget is checked.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(window->showForget());
    EXPECT_TRUE(calls.isEmpty());

    child<QPushButton>("forget")->click();
    ASSERT_TRUE(window->showForget());
    // Only the button named forgetPurifiers calls the forget closure.
    window->forgetBox()->findChild<QPushButton*>(QStringLiteral("forgetPurifiers"))->click();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(window->showForget());
    EXPECT_EQ(calls, QStringList{"forget"});
}

// A screen reader announces the settings as a window under its title.
TEST_F(NimbralSettingsGuiTest, ReachesAssistiveTechnologyAsAWindowNamedForItsTitle) {
    // Assistive tools must see the window with its title as its accessible name.
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(window.get());
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->role(), QAccessible::Window);
    EXPECT_EQ(accessible->text(QAccessible::Name), QStringLiteral("Nimbral Settings"));
    test::saveScreenshot(*window, QStringLiteral("settings-window"));
}

} // namespace
} // namespace nimbral
