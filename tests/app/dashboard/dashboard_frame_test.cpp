/*
 * Checks that the dashboard in the main window follows a DashboardModel: button titles and enabled
 * states, the empty frame, the feedback line's colour and icon, the wording of the update line,
 * names shown as plain text, row selection, the preset and clear-history alerts, and the speed
 * slider. The fixture installs a fake clock before it builds the model and the window, so `now`
 * and every age the tests compute share one fixed time. Each test writes model fields and then
 * calls settle(), which lets queued events run and refreshes the dashboard, before it reads
 * widgets by object name. The model's callbacks are replaced by lambdas that record their calls,
 * so the tests check what the view asks for, not what the controller would do. Several tests also
 * save screenshots.
 */
#include "app/coordinator/model/dashboard_model.h"
#include "app/windows/dashboard/dashboard.h"
#include "app/windows/dashboard/main_window.h"
#include "app/windows/dashboard/purifier_row.h"
#include "tests/app/dashboard/contrast.h"
#include "tests/app/dashboard/frame_screenshots.h"
#include "tests/support/fake_clock.h"
#include "tests/support/qt_printers.h"

#include <QAccessible>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

namespace nimbral {
namespace {

using test::InstalledFakeClock;

// Builds a snapshot from only an id, a name and the connected flag. Tests set stateAt, sensorsAt,
// state and sensors themselves where a case needs them.
DeviceSnapshot snapshot(const QString& id, const QString& name, bool connected) {
    DeviceSnapshot result(id, name);
    result.connected = connected;
    return result;
}

// Members are built in the order they are declared: the fake clock first, then `now` read from it,
// then the model, then the window over that model. They are destroyed in reverse, so the fake
// clock outlives the window that reads it.
class DashboardFrameGuiTest : public ::testing::Test {
protected:
    // The window is shown and refreshed once, so each test starts from a frame already drawn from
    // the model's starting values.
    DashboardFrameGuiTest() : window(model) {
        window.show();
        dashboard().refreshNow();
    }
    Dashboard& dashboard() { return window.dashboard(); }
    // A missing child is recorded as a test failure with its name, and nullptr is still returned
    // to the caller.
    template <typename T = QWidget> T* find(const char* name) {
        T* widget = dashboard().findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    QString text(const char* label) { return find<QLabel>(label)->text(); }
    // processEvents delivers what the model changes queued. refreshNow then rebuilds the dashboard
    // from the model, including text that depends only on the clock.
    void settle() {
        QApplication::processEvents();
        dashboard().refreshNow();
    }

    // The fake clock is declared first so that it is installed before `now`, the model and the
    // window read the time.
    InstalledFakeClock fake;
    double now = fake.clock.wallNow();
    DashboardModel model;
    MainWindow window;
};

TEST_F(DashboardFrameGuiTest, ButtonsAndCardsFollowTheModel) {
    struct Case {
        const char* name;
        std::function<void(DashboardModel&)> setUp;
        QString connectTitle;
        bool connectEnabled;
        bool refreshEnabled;
        bool signInShown;
        bool signInEnabled;
    };
    const QString purifierSerial = QStringLiteral("AB-1");
    // Each case sets up the model and expects a connect title, the enabled states of connect,
    // refresh and sign-in, and whether the sign-in card is shown. The purifier cards are expected
    // to be shown exactly when the sign-in card is not. "Still loading the pairing" leaves loading
    // at the model's default, and that alone disables sign-in. "Connected, even while connecting"
    // shows that a connected snapshot wins over connecting: the title is Disconnect and refresh is
    // enabled.
    const Case cases[] = {
        {"nothing paired or found", [](DashboardModel& m) { m.loading = false; },
         QStringLiteral("Connect"), false, false, true, true},
        {"a purifier found but not paired",
         [&](DashboardModel& m) {
             m.loading = false;
             m.devices = QList<DeviceEntry>{{purifierSerial, QStringLiteral("Nearby purifier")}};
             m.selected = purifierSerial;
         },
         QStringLiteral("Connect"), true, false, true, true},
        {"still loading the pairing", [&](DashboardModel& m) { m.selected = purifierSerial; },
         QStringLiteral("Connect"), false, false, true, false},
        {"connected, even while connecting",
         [&](DashboardModel& m) {
             m.loading = false;
             m.selected = purifierSerial;
             m.snapshot = snapshot(purifierSerial, QStringLiteral("Hall"), true);
             m.connecting = true;
         },
         QStringLiteral("Disconnect"), true, true, false, true},
        {"connecting",
         [&](DashboardModel& m) {
             m.loading = false;
             m.selected = purifierSerial;
             m.snapshot = snapshot(purifierSerial, QStringLiteral("Hall"), false);
             m.connecting = true;
         },
         QStringLiteral("Cancel connection"), true, false, false, true},
        {"not connected",
         [&](DashboardModel& m) {
             m.loading = false;
             m.selected = purifierSerial;
             m.snapshot = snapshot(purifierSerial, QStringLiteral("Hall"), false);
         },
         QStringLiteral("Connect"), true, false, false, true},
    };
    // Every case builds its own model and window, so no state carries over from the case before.
    // setUp runs after show(), so the window has to react to model changes rather than only read
    // the model when it is built. processEvents lets those changes arrive.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DashboardModel caseModel;
        MainWindow caseWindow(caseModel);
        caseWindow.show();
        c.setUp(caseModel);
        QApplication::processEvents();
        Dashboard& view = caseWindow.dashboard();
        auto* connect = view.findChild<QPushButton*>(QStringLiteral("connectionButton"));
        auto* refresh = view.findChild<QPushButton*>(QStringLiteral("refreshButton"));
        auto* signIn = view.findChild<QPushButton*>(QStringLiteral("signInButton"));
        EXPECT_EQ(connect->text(), c.connectTitle);
        EXPECT_EQ(connect->isEnabled(), c.connectEnabled);
        EXPECT_EQ(refresh->isEnabled(), c.refreshEnabled);
        EXPECT_EQ(view.findChild<QWidget*>(QStringLiteral("signInCard"))->isVisible(),
                  c.signInShown);
        EXPECT_EQ(view.findChild<QWidget*>(QStringLiteral("purifierCards"))->isVisible(),
                  !c.signInShown);
        EXPECT_EQ(signIn->isEnabled(), c.signInEnabled);
    }
}

// With loading off and nothing paired, the frame swaps in placeholder texts and hides the feedback
// line.
TEST_F(DashboardFrameGuiTest, WithNothingPairedTheFrameSaysSo) {
    model.loading = false;
    settle();
    EXPECT_TRUE(find("noPurifiers")->isVisible());
    EXPECT_EQ(text("purifierName"), QStringLiteral("Your air, from your computer."));
    EXPECT_EQ(text("updateLine"), QStringLiteral("Waiting for the first reading"));
    EXPECT_FALSE(find("feedbackLine")->isVisible());
    EXPECT_EQ(text("footer"), QStringLiteral("Readings come from your purifier. Nimbral keeps "
                                             "working when you close this window."));
    test::saveScreenshot(window, QStringLiteral("frame-empty"));
}

TEST_F(DashboardFrameGuiTest, TheFeedbackLineFollowsTheOutcome) {
    struct Case {
        std::optional<QString> feedback;
        QString outcome;
        bool shown;
        QString icon;
        QColor color;
    };
    // The primary colour is whatever the dashboard's palette gives WindowText, so the pending and
    // info cases hold in any scheme.
    const QColor primary = dashboard().palette().color(QPalette::WindowText);
    const QColor accent = QColor::fromRgbF(0.12f, 0.53f, 0.49f);
    const Case cases[] = {
        {QStringLiteral("Sending…"), QStringLiteral("pending"), true, QStringLiteral("pending"),
         primary},
        {QStringLiteral("Power on."), QStringLiteral("success"), true, QStringLiteral("success"),
         accent},
        {QStringLiteral("Could not reach it."), QStringLiteral("failure"), true,
         QStringLiteral("failure"), QColor(0xC8, 0x64, 0x00)},
        {QStringLiteral("Could not reach it."), QStringLiteral("info"), true,
         QStringLiteral("info"), primary},
        {QStringLiteral("Could not reach it."), QStringLiteral("surprise"), true,
         QStringLiteral("info"), primary},
        {std::nullopt, QStringLiteral("failure"), false, {}, {}},
    };
    // All cases run on one model in turn, so each one overwrites both outcome and feedback. The
    // unknown outcome "surprise" falls back to the info icon and the primary colour. The last case
    // has no feedback at all, and the line is hidden whatever the outcome says.
    for (const Case& c : cases) {
        SCOPED_TRACE(
            (c.outcome + u' ' + c.feedback.value_or(QStringLiteral("none"))).toStdString());
        model.commandOutcome = c.outcome;
        model.feedback = c.feedback;
        settle();
        EXPECT_EQ(find("feedbackLine")->isVisible(), c.shown);
        if (!c.shown) {
            continue;
        }
        auto* label = find<QLabel>("feedbackText");
        EXPECT_EQ(label->text(), *c.feedback);
        // PlainText means feedback text is never read as markup.
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
        const QColor shown = label->palette().color(QPalette::WindowText);
        // Coloured outcomes are not matched exactly: the hue must stay within 0.02 and the
        // contrast against Window must reach 4.5:1, so a dark scheme may lighten the colour.
        if (c.color == primary) {
            EXPECT_EQ(shown, c.color);
        } else {
            // The outcome's colour, as dark or light as the window needs for it to read.
            EXPECT_NEAR(shown.hslHueF(), c.color.hslHueF(), 0.02) << shown.name().toStdString();
            const QColor window = dashboard().palette().color(QPalette::Window);
            EXPECT_GE(test::contrast(shown, window), 4.5) << shown.name().toStdString();
        }
        EXPECT_EQ(find("feedbackIcon")->property("outcome").toString(), c.icon);
    }
    model.commandOutcome = QStringLiteral("failure");
    model.feedback = QStringLiteral("The purifier did not confirm the change.");
    settle();
    test::saveScreenshot(window, QStringLiteral("frame-failure"));
}

TEST_F(DashboardFrameGuiTest, TheUpdateLineCountsFromTheLatestReading) {
    struct Case {
        const char* name;
        std::optional<double> sensorsAge; // snapshot's sensor data, seconds before the tick
        std::optional<double> sampleAge;  // last saved sample, seconds before the tick
        bool connected;
        QString line;
    };
    // Worked cases: 59 s reads "59s ago" and 60 s reads "1 min ago". 119 s still reads "1 min", so
    // the minutes are truncated. A skew of -0.7 s reads "0s ago". Since 60 s is live and 91 s is
    // not, the live limit lies above 60 s and at or below 91 s.
    const Case cases[] = {
        {"live, 59 s", 59.0, {}, true, QStringLiteral("Live readings · Updated 59s ago")},
        {"live, 60 s", 60.0, {}, true, QStringLiteral("Live readings · Updated 1 min ago")},
        {"119 s, no longer live",
         119.0,
         {},
         true,
         QStringLiteral("Saved readings · not live · Updated 1 min ago")},
        {"clock skew", -0.7, {}, true, QStringLiteral("Live readings · Updated 0s ago")},
        {"stale sensors",
         91.0,
         {},
         true,
         QStringLiteral("Saved readings · not live · Updated 1 min ago")},
        {"no sensor time: the last sample",
         {},
         180.0,
         true,
         QStringLiteral("Saved readings · not live · Updated 3 min ago")},
        {"no snapshot: the last sample",
         {},
         12.0,
         false,
         QStringLiteral("Saved readings · not live · Updated 12s ago")},
        {"nothing at all", {}, {}, true, QStringLiteral("Waiting for the first reading")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A snapshot exists when there is a sensor age or the case is connected; it is always
        // marked connected. "Nothing at all" gets a snapshot without sensorsAt. "No snapshot"
        // clears it, so only the saved sample can date the line.
        if (c.sensorsAge || c.connected) {
            DeviceSnapshot shown = snapshot(QStringLiteral("AB-1"), QStringLiteral("Hall"), true);
            shown.stateAt = now;
            if (c.sensorsAge) {
                shown.sensorsAt = now - *c.sensorsAge;
            }
            model.snapshot = shown;
        } else {
            model.snapshot = std::nullopt;
        }
        // The sample is made through AirHistory::record, so it has the shape the app saves. The
        // reading carries one sensor value whose observation time matches the sample's age, and
        // the assertion makes sure record kept exactly one sample.
        std::vector<AirSample> samples;
        if (c.sampleAge) {
            AirHistory history;
            DeviceSnapshot reading = snapshot(QStringLiteral("AB-1"), QStringLiteral("Hall"), true);
            reading.sensors.insert(QStringLiteral("p25r"), QStringLiteral("7"));
            reading.sensorObservedAt.insert(QStringLiteral("p25r"), now - *c.sampleAge);
            reading.sensorsAt = now - *c.sampleAge;
            history.record(reading, now - *c.sampleAge);
            ASSERT_EQ(history.samples().size(), 1u);
            samples = history.samples();
        }
        // Samples are reset in every case, including to an empty list, so a sample from an earlier
        // case cannot date a later one.
        model.samples = samples;
        settle();
        EXPECT_EQ(text("updateLine"), c.line);
    }
}

TEST_F(DashboardFrameGuiTest, NamesFromOutsideShowAsTheyAre) {
    // The name holds markup and an ampersand, which must show literally in the title, in the row
    // and beside the connection.
    const QString name = QStringLiteral("<b>A & B</b>");
    model.loading = false;
    model.devices = QList<DeviceEntry>{{QStringLiteral("AB-1"), name}};
    model.selected = QStringLiteral("AB-1");
    DeviceSnapshot shown = snapshot(QStringLiteral("AB-1"), name, true);
    shown.stateAt = now - 5;
    shown.sensorsAt = now - 12;
    model.snapshot = shown;
    // The connection text carries markup too, and the label must be PlainText so the tags show as
    // typed.
    model.connection = QStringLiteral("Connected <i>locally</i>");
    settle();
    EXPECT_EQ(text("purifierName"), name);
    EXPECT_EQ(find<QLabel>("purifierName")->textFormat(), Qt::PlainText);
    EXPECT_EQ(find<QLabel>("connectionLabel")->textFormat(), Qt::PlainText);
    ASSERT_EQ(dashboard().findChildren<PurifierRow*>().size(), 1);
    EXPECT_EQ(dashboard().findChildren<PurifierRow*>()[0]->name(), name);
    // A connected snapshot with recent state and sensor times is expected to mark the connection
    // icon ready through a dynamic property.
    EXPECT_TRUE(find("connectionIcon")->property("ready").toBool());
    test::saveScreenshot(window, QStringLiteral("frame-purifier"));
}

TEST_F(DashboardFrameGuiTest, ARowClickOnlyAsksToSelect) {
    QStringList selected;
    int otherCalls = 0;
    // Only select records its argument. Refresh, connect, pair and settings share one counter, so
    // a click reaching any of them fails the test.
    model.select = [&](const QString& serial) {
        selected.append(serial);
    };
    model.refresh = [&] {
        ++otherCalls;
    };
    model.connectDevice = [&] {
        ++otherCalls;
    };
    model.pair = [&] {
        ++otherCalls;
    };
    model.settings = [&] {
        ++otherCalls;
    };
    model.loading = false;
    model.devices = QList<DeviceEntry>{{QStringLiteral("A-1"), QStringLiteral("Hall")},
                                       {QStringLiteral("B-2"), QStringLiteral("Office")}};
    model.selected = QStringLiteral("A-1");
    settle();
    QList<PurifierRow*> rows = dashboard().findChildren<PurifierRow*>();
    ASSERT_EQ(rows.size(), 2);
    // The selection is checked both on the row and through the accessibility interface, which
    // screen readers use.
    EXPECT_TRUE(rows[0]->isSelected());
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(rows[0]);
    ASSERT_NE(accessible, nullptr);
    EXPECT_TRUE(accessible->state().selected);
    EXPECT_FALSE(QAccessible::queryAccessibleInterface(rows[1])->state().selected);

    // Clicking the second row must only call select with that row's serial.
    QTest::mouseClick(rows[1], Qt::LeftButton);
    settle();
    EXPECT_EQ(selected, QStringList{QStringLiteral("B-2")});
    EXPECT_EQ(otherCalls, 0);
    // The row waits for the controller's answer: the model still selects the first.
    EXPECT_TRUE(rows[0]->isSelected());
    EXPECT_FALSE(rows[1]->isSelected());
    test::saveScreenshot(*dashboard().findChild<QWidget*>(QStringLiteral("sidebar")),
                         QStringLiteral("frame-sidebar"));
}

TEST_F(DashboardFrameGuiTest, ThePresetAlertSendsTheNameAsTypedAndKeepsItOnCancel) {
    QStringList saved;
    model.savePreset = [&](const QString& title) {
        saved.append(title);
    };

    // The alert is taken from the dashboard after showSavePreset, and saving right away sends the
    // empty field as it is.
    dashboard().showSavePreset();
    QDialog* alert = dashboard().savePresetAlert();
    ASSERT_NE(alert, nullptr);
    test::saveScreenshot(*alert, QStringLiteral("frame-preset-alert"));
    alert->findChild<QPushButton*>(QStringLiteral("saveButton"))->click();
    EXPECT_EQ(saved, QStringList{QString()}) << "an empty name is still sent";

    dashboard().showSavePreset();
    alert = dashboard().savePresetAlert();
    auto* field = alert->findChild<QLineEdit*>(QStringLiteral("presetName"));
    // The spaces around the name are typed to show that neither cancel nor save trims them.
    QTest::keyClicks(field, QStringLiteral("  Night  "));
    // Cancel sends nothing, but the dashboard keeps the typed name, so opening the alert again
    // fills the field with it.
    alert->findChild<QPushButton*>(QStringLiteral("cancelButton"))->click();
    EXPECT_EQ(saved.size(), 1);
    EXPECT_EQ(dashboard().presetName(), QStringLiteral("  Night  "));

    dashboard().showSavePreset();
    alert = dashboard().savePresetAlert();
    field = alert->findChild<QLineEdit*>(QStringLiteral("presetName"));
    EXPECT_EQ(field->text(), QStringLiteral("  Night  "));
    alert->findChild<QPushButton*>(QStringLiteral("saveButton"))->click();
    EXPECT_EQ(saved.last(), QStringLiteral("  Night  "));
    // A save clears the kept name, so the next alert starts empty.
    EXPECT_EQ(dashboard().presetName(), QString());
}

TEST_F(DashboardFrameGuiTest, ClearingHistoryAsksFirst) {
    int cleared = 0;
    model.clearHistory = [&] {
        ++cleared;
    };
    dashboard().showClearHistory();
    QMessageBox* dialog = dashboard().clearHistoryDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->text(), QStringLiteral("Delete Nimbral’s local air history?"));
    EXPECT_EQ(dialog->informativeText(),
              QStringLiteral("This removes saved readings on this computer. Dyson’s cloud "
                             "history is not affected."));
    test::saveScreenshot(*dialog, QStringLiteral("frame-clear-history"));
    // Cancel must not call clearHistory. A fresh dialog is then opened, because the cancelled one
    // has closed.
    dialog->button(QMessageBox::Cancel)->click();
    EXPECT_EQ(cleared, 0);
    dashboard().showClearHistory();
    dashboard()
        .clearHistoryDialog()
        ->findChild<QPushButton*>(QStringLiteral("deleteHistoryButton"))
        ->click();
    EXPECT_EQ(cleared, 1);
}

TEST_F(DashboardFrameGuiTest, TheSpeedFollowsTheSelectionAndReportsUnlessBusy) {
    // The speed is stored under fnsp as a plain number such as "4", not zero-padded. With no speed
    // given, the key is left out entirely.
    auto withSpeed = [&](const QString& id, std::optional<int> speed) {
        DeviceSnapshot shown = snapshot(id, QStringLiteral("Hall"), true);
        if (speed) {
            shown.state.insert(QStringLiteral("fnsp"), QString::number(*speed));
        }
        return shown;
    };
    model.selected = QStringLiteral("A-1");
    model.snapshot = withSpeed(QStringLiteral("A-1"), 4);
    settle();
    EXPECT_EQ(dashboard().speed(), 4.0);

    // The user moves the slider and sends; a report while the command is pending leaves it.
    dashboard().setSpeed(7.0);
    // busy is set after the slider moves, as it would be once the command is sent. The report of 5
    // that follows must then leave the user's 7.
    model.busy = true;
    model.snapshot = withSpeed(QStringLiteral("A-1"), 5);
    settle();
    EXPECT_EQ(dashboard().speed(), 7.0);

    // A new selection takes its purifier's speed at once, busy or not.
    model.selected = QStringLiteral("B-2");
    model.snapshot = withSpeed(QStringLiteral("B-2"), 2);
    settle();
    EXPECT_EQ(dashboard().speed(), 2.0);

    // Reports count again once the outcome is in; no speed reads as 1.
    model.busy = false;
    model.snapshot = withSpeed(QStringLiteral("B-2"), std::nullopt);
    settle();
    EXPECT_EQ(dashboard().speed(), 1.0);
}

} // namespace
} // namespace nimbral
