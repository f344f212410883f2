#include "app/coordinator/system/qt_network_monitor.h"

#include <QNetworkInformation>
#include <QTest>

#include <gtest/gtest.h>

#include <vector>

namespace nimbral {
namespace {

// Whatever backend this machine has (or none): one report comes from the event loop after
// start, never from inside it, and nothing after stop.
TEST(QtNetworkMonitorTest, ReportsOnceFromTheEventLoopAfterStart) {
    QtNetworkMonitor monitor;
    std::vector<bool> updates;
    monitor.onUpdate = [&](bool satisfied) {
        updates.push_back(satisfied);
    };
    monitor.start();
    EXPECT_TRUE(updates.empty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !updates.empty(); }, 20000));
    QTest::qWait(100);
    EXPECT_EQ(updates.size(), 1u);

    // Stopped before its first report could run: none arrives.
    QtNetworkMonitor stopped;
    int reports = 0;
    stopped.onUpdate = [&](bool) {
        ++reports;
    };
    stopped.start();
    stopped.stop();
    QTest::qWait(100);
    EXPECT_EQ(reports, 0);
}

// The backend is a plugin that takes a while to load; the launch goes on while it does, so
// start() leaves it to the event loop.
TEST(QtNetworkMonitorTest, LoadsItsBackendOnTheEventLoopNotInStart) {
    if (QNetworkInformation::instance()) {
        GTEST_SKIP() << "an earlier test of this process loaded the backend";
    }
    QtNetworkMonitor monitor;
    bool reported = false;
    monitor.onUpdate = [&](bool) {
        reported = true;
    };
    monitor.start();
    EXPECT_EQ(QNetworkInformation::instance(), nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return reported; }, 20000));
}

} // namespace
} // namespace nimbral
