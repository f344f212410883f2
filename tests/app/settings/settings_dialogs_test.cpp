#include "app/windows/settings/settings_dialogs.h"
#include "tests/app/spine/frame_screenshots.h"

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
    QMessageBox* alert =
        systemControlsAlert(QStringLiteral("/opt/it's here/nimbral-controls"), &parent);
    alert->open();
    EXPECT_EQ(alert->text(), QStringLiteral("Add Nimbral system controls"));
    EXPECT_EQ(alert->informativeText(),
              QStringLiteral("In your desktop panel, add a custom module (for example in Waybar "
                             "or Polybar) that runs /opt/it's here/nimbral-controls; "
                             "nimbral-controls --help lists its controls. Add Purifier Power, "
                             "Purifier Auto Mode, PM2.5 Reading, Humidity Reading, or Open "
                             "Nimbral to your panel. Select a paired purifier for each device "
                             "control. Nimbral must remain running; closing this window keeps it "
                             "running."));
    EXPECT_EQ(alert->windowModality(), Qt::WindowModal);
    ASSERT_EQ(alert->buttons().size(), 1);
    EXPECT_EQ(alert->buttons()[0]->text(), QStringLiteral("Close"));
    test::saveScreenshot(*alert, QStringLiteral("system-controls"));
    QPointer<QMessageBox> watched(alert);
    alert->buttons()[0]->click();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(watched.isNull());
}

TEST(SettingsDialogsGuiTest, PrivacyWindowShowsTheTextReadOnly) {
    const std::optional<QString> text = privacyText();
    ASSERT_TRUE(text);
    QWidget parent;
    QPointer<QPlainTextEdit> window(privacyWindow(*text, &parent));
    window->show();
    EXPECT_TRUE(window->isWindow());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Nimbral Privacy"));
    EXPECT_EQ(window->size(), QSize(620, 550));
    EXPECT_TRUE(window->isReadOnly());
    EXPECT_EQ(window->toPlainText(), *text);
    test::saveScreenshot(*window, QStringLiteral("privacy"));
    window->close();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(window.isNull());
}

} // namespace
} // namespace nimbral
