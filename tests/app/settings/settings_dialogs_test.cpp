/*
 * Drives the settings dialogs in a real, shown widget tree and checks what the user sees: the
 * system-controls alert, the privacy window, and the forget and delete-history confirmations. Each
 * test opens a dialog through its factory function or through the window that owns it, compares
 * texts, modality, size and buttons, saves a screenshot through the shared test helper, and then
 * closes it. Dialogs that must destroy themselves are watched through a QPointer, and the
 * deferred-delete events are flushed, so a test can prove that closing destroyed the object rather
 * than only hiding it.
 */
#include "app/windows/settings/settings_dialogs.h"

#include "app/coordinator/model/dashboard_model.h"
#include "app/windows/dashboard/dashboard.h"
#include "app/windows/settings/nimbral_settings.h"
#include "tests/app/settings/alert_checks.h"
#include "tests/app/dashboard/frame_screenshots.h"

#include <QApplication>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>

#include <gtest/gtest.h>

namespace nimbral {
namespace {

TEST(SettingsDialogsGuiTest, SystemControlsAlertNamesTheProgramAndOnlyCloses) {
    QWidget parent;
    parent.show();
    // The path holds a space and an apostrophe, and the expected text below shows it placed into
    // the message exactly as given, with only a semicolon after it.
    QMessageBox* alert =
        systemControlsAlert(QStringLiteral("/opt/it's here/nimbral-controls"), &parent);
    // open() rather than exec(), so the test keeps running while the box is shown; the
    // window-modal check below depends on the parent given here.
    alert->open();
    EXPECT_EQ(alert->text(), QStringLiteral("Add Nimbral system controls"));
    EXPECT_EQ(alert->informativeText(),
              QStringLiteral("In your desktop panel, add a custom module (for example in Waybar "
                             "or Polybar) that runs\n/opt/it's here/nimbral-controls;\n"
                             "nimbral-controls --help lists its controls. Add Purifier Power, "
                             "Purifier Auto Mode, PM2.5 Reading, Humidity Reading, or Open "
                             "Nimbral to your panel. Select a paired purifier for each device "
                             "control. Nimbral must remain running; closing this window keeps it "
                             "running."));
    EXPECT_EQ(alert->windowModality(), Qt::WindowModal);
    ASSERT_EQ(alert->buttons().size(), 1);
    EXPECT_EQ(alert->buttons()[0]->text(), QStringLiteral("Close"));
    test::saveScreenshot(*alert, QStringLiteral("system-controls"));
    // The guarded pointer becomes null once the box is destroyed, which is the only way to see
    // after the click whether the box deleted itself.
    QPointer<QMessageBox> watched(alert);
    alert->buttons()[0]->click();
    // Deletions scheduled for later happen only when DeferredDelete events are processed; without
    // this flush the pointer would still be live whatever the click did.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(watched.isNull());
}

TEST(SettingsDialogsGuiTest, PrivacyWindowShowsTheTextReadOnly) {
    const std::optional<QString> text = privacyText();
    ASSERT_TRUE(text);
    QWidget parent;
    // Guarded because the window is expected to delete itself when closed, which the check at the
    // end relies on.
    QPointer<QPlainTextEdit> window(privacyWindow(*text, &parent));
    window->show();
    EXPECT_TRUE(window->isWindow());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Nimbral Privacy"));
    // The window is expected at exactly 620 by 550, not just at least that size.
    EXPECT_EQ(window->size(), QSize(620, 550));
    EXPECT_TRUE(window->isReadOnly());
    EXPECT_EQ(window->toPlainText(), *text);
    test::saveScreenshot(*window, QStringLiteral("privacy"));
    window->close();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(window.isNull());
}

// Every confirmation and explanation as a window manager that draws titles shows it.
TEST(SettingsDialogsGuiTest, AlertsFitTheirTextsUnderShortTitlesAndMarkWhatDeletes) {
    QWidget parent;
    // The parent is given a definite size and shown, so each alert opened over it is laid out
    // against a real window.
    parent.resize(900, 700);
    parent.show();
    // Paths long enough to need a line of their own, with slashes, hyphens and spaces to
    // break at: each stays whole on its line.
    for (const QString& path :
         {QStringLiteral("/home/someone/.local/opt/nimbral-0.1.0/bin/nimbral-controls"),
          QStringLiteral(
              "/home/someone/My Applications/Nimbral for the desktop/nimbral-controls")}) {
        QMessageBox* alert = systemControlsAlert(path, &parent);
        alert->open();
        // The shared check from alert_checks is applied to each of the four alerts in this test.
        test::expectFitsItsTexts(*alert);
        const auto* informative =
            alert->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
        ASSERT_NE(informative, nullptr);
        // labelLines gives the label's text as it was wrapped; the path followed by its semicolon
        // must be one whole line, so the wrap neither broke the path at a slash, hyphen or space
        // nor joined it to other words. On failure, the lines are printed joined by '|' to show
        // where the breaks fell.
        EXPECT_TRUE(test::labelLines(*informative).contains(path + QLatin1Char(';')))
            << test::labelLines(*informative).join(QLatin1Char('|')).toStdString();
        test::saveScreenshot(*alert, QStringLiteral("system-controls-long-path"));
        alert->close();
    }
    DashboardModel model;
    model.loading = false;
    // One paired device, so the settings window and the dashboard built from this model both show
    // a non-empty device list.
    model.devices = QList<DeviceEntry>{{QStringLiteral("NK6-EU-A"), QStringLiteral("Study")}};
    {
        NimbralSettings settings(model);
        settings.show();
        settings.findChild<QPushButton*>(QStringLiteral("forget"))->click();
        // Clicking the "forget" button must leave the confirmation shown before the box is
        // inspected.
        ASSERT_TRUE(settings.showForget());
        QMessageBox& box = *settings.forgetBox();
        test::expectFitsItsTexts(box);
        // The button found by this object name is the one that must be marked as the deleting
        // action.
        test::expectDestructive(box,
                                box.findChild<QPushButton*>(QStringLiteral("forgetPurifiers")));
        test::saveScreenshot(box, QStringLiteral("forget-confirmation"));
        box.close();
    }
    {
        Dashboard dashboard(model);
        dashboard.show();
        dashboard.showClearHistory();
        QMessageBox& dialog = *dashboard.clearHistoryDialog();
        test::expectFitsItsTexts(dialog);
        test::expectDestructive(
            dialog, dialog.findChild<QPushButton*>(QStringLiteral("deleteHistoryButton")));
        test::saveScreenshot(dialog, QStringLiteral("delete-history"));
        dialog.close();
    }
}

} // namespace
} // namespace nimbral
