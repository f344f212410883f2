/*
 * Builds a MainWindow over a DashboardModel, checks what the dashboard shows in two states and
 * saves a screenshot of each. With an empty model, the sign-in card is visible and the purifier
 * cards are hidden. With a loaded model that holds a selected device and its snapshot, the name
 * and update line come from that snapshot. A fake clock is installed in the second test so the
 * snapshot's ages are fixed numbers of seconds.
 */
#include "app/coordinator/model/dashboard_model.h"
#include "app/windows/dashboard/dashboard.h"
#include "app/windows/dashboard/main_window.h"
#include "tests/app/spine/frame_screenshots.h"
#include "tests/support/fake_clock.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

namespace nimbral {
namespace {

using test::InstalledFakeClock;

TEST(DashboardFrameGuiTest, ShowsTheSignInCardWithNoPurifier) {
    DashboardModel model;
    MainWindow window(model);
    window.show();
    Dashboard& dashboard = window.dashboard();
    auto* name = dashboard.findChild<QLabel*>(QStringLiteral("purifierName"));
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->text(), QStringLiteral("Your air, from your computer."));
    EXPECT_TRUE(dashboard.findChild<QWidget*>(QStringLiteral("signInCard"))->isVisible());
    EXPECT_FALSE(dashboard.findChild<QWidget*>(QStringLiteral("purifierCards"))->isVisible());
    test::saveScreenshot(window, QStringLiteral("empty"));
}

TEST(DashboardFrameGuiTest, ShowsThePurifierCardsForASnapshot) {
    InstalledFakeClock fake;
    DashboardModel model;
    MainWindow window(model);
    // The fields are filled after the window is constructed, and the checks run only after show()
    // and processEvents().
    model.loading = false;
    model.devices = QList<DeviceEntry>{{QStringLiteral("AB-1"), QStringLiteral("<b>A & B</b>")},
                                       {QStringLiteral("AB-2"), QStringLiteral("Bedroom")}};
    model.selected = QStringLiteral("AB-1");
    DeviceSnapshot snapshot(QStringLiteral("AB-1"), QStringLiteral("<b>A & B</b>"));
    snapshot.connected = true;
    snapshot.stateAt = fake.clock.wallNow() - 5;
    // Sensors are 12 seconds old and state is 5 seconds old. The update line is expected to read
    // 12s, the age of sensorsAt.
    snapshot.sensorsAt = fake.clock.wallNow() - 12;
    model.snapshot = snapshot;
    model.connection = QStringLiteral("Connected on the local network");
    model.feedback = QStringLiteral("Could not reach the purifier.");
    model.commandOutcome = QStringLiteral("failure");
    window.show();
    QApplication::processEvents();
    auto* name = window.dashboard().findChild<QLabel*>(QStringLiteral("purifierName"));
    // The markup-looking name is expected back character for character.
    EXPECT_EQ(name->text(), QStringLiteral("<b>A & B</b>"));
    EXPECT_EQ(window.dashboard().findChild<QLabel*>(QStringLiteral("updateLine"))->text(),
              QStringLiteral("Live readings · Updated 12s ago"));
    test::saveScreenshot(window, QStringLiteral("purifier"));
}

} // namespace
} // namespace nimbral
