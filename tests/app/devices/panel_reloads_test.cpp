#include "app/coordinator/devices/panel_reloads.h"

#include "tests/app/devices/device_manager_fixture.h"

#include <QCoreApplication>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace nimbral {
namespace {

// The quick controls' reloads after the device manager's notices; the batches wait on the
// event loop's scheduler, so each test hands them over with stop().
class PanelReloadsTest : public test::DeviceManagerFixture {
protected:
    PanelReloads& follow() {
        start();
        reloads = std::make_unique<PanelReloads>(
            *manager, [this](const QStringList& kinds) { batches.append(kinds); });
        return *reloads;
    }

    std::unique_ptr<PanelReloads> reloads;
    QList<QStringList> batches;
};

TEST_F(PanelReloadsTest, TheFirstLookReloadsEveryKindLaterOnesWhatChangedAndStopDropsALook) {
    PanelReloads& panel = follow();
    panel.lookLater();
    panel.lookLater();
    QCoreApplication::processEvents();
    panel.stop();
    QStringList every = ControlInvalidation::kinds();
    every.sort();
    ASSERT_EQ(batches, QList<QStringList>{every});

    // A purifier paired and brought live: many notices, one look.
    services.browser().resolve("438K_A", "10.0.0.7");
    manager->load({test::purifier("A")});
    services.goLive("A");
    QCoreApplication::processEvents();
    panel.stop();
    ASSERT_EQ(batches.size(), 2);
    EXPECT_FALSE(batches.back().isEmpty());

    // Turned on, but stopped before the look: nothing reloads, then or later.
    QJsonObject on = test::FakeDeviceServices::defaultState();
    on.insert(QStringLiteral("fpwr"), QStringLiteral("ON"));
    services.goLive("A", on);
    panel.stop();
    QCoreApplication::processEvents();
    panel.stop();
    EXPECT_EQ(batches.size(), 2);
    // The next look finds the change.
    panel.lookLater();
    QCoreApplication::processEvents();
    panel.stop();
    ASSERT_EQ(batches.size(), 3);
    EXPECT_TRUE(batches.back().contains(QStringLiteral("nimbral.power")))
        << batches.back().join(',').toStdString();
}

} // namespace
} // namespace nimbral
