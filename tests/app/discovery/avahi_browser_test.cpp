#include "app/coordinator/discovery/avahi_browser.h"

#include "tests/support/fake_clock.h"
#include "tests/support/manual_scheduler.h"
#include "tests/support/scratch_dir.h"

#include <QTest>

#include <gtest/gtest.h>

namespace nimbral {
namespace {

// No avahi-daemon (here: no system bus at all): the browser says once that it cannot
// search, from the event loop, and keeps trying at a calm pace without saying it again.
TEST(AvahiBrowserTest, WithoutADaemonItSaysSoOnceAndKeepsTryingCalmly) {
    test::ScratchDir dir;
    const QByteArray previous = qgetenv("DBUS_SYSTEM_BUS_ADDRESS");
    qputenv("DBUS_SYSTEM_BUS_ADDRESS",
            ("unix:path=" + dir.file(QStringLiteral("no-bus"))).toUtf8());
    {
        test::FakeClock clock;
        test::ManualScheduler scheduler(clock);
        AvahiBrowser browser(scheduler);
        int reports = 0;
        browser.onCannotSearch = [&] {
            ++reports;
        };
        browser.start(QStringLiteral("_dyson_mqtt._tcp"), QStringLiteral("local"));
        EXPECT_EQ(reports, 0);
        QTest::qWait(50);
        scheduler.runDue();
        EXPECT_EQ(reports, 1);
        // One attempt pending, not before 30 s; later attempts stay quiet and go on.
        EXPECT_EQ(scheduler.scheduledCount(), 1u);
        scheduler.advance(AvahiBrowser::kNoClientRetry - 0.1);
        EXPECT_EQ(scheduler.scheduledCount(), 1u);
        scheduler.advance(0.1);
        QTest::qWait(50);
        scheduler.runDue();
        EXPECT_EQ(reports, 1);
        EXPECT_EQ(scheduler.scheduledCount(), 1u);
        browser.stop();
        EXPECT_EQ(scheduler.scheduledCount(), 0u);
    }
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", previous);
}

} // namespace
} // namespace nimbral
