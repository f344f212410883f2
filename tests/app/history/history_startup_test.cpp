// The app's start-up with a history file at its 16 MiB cap: it answers on the bridge and keeps
// the file whole. How long that takes is measured in tests/bench.
#include "core/history/air_history_store.h"
#include "tests/app/history/startup_fixture.h"
#include "tests/core/air_history_fixtures.h"

#include <QDateTime>

namespace nimbral {
namespace {

class HistoryStartupPeerTest : public test::AppStartupFixture {};

TEST_F(HistoryStartupPeerTest, AFullHistoryFileIsLoadedAndKeptWhole) {
    ASSERT_TRUE(session.ready());
    const double now = QDateTime::currentMSecsSinceEpoch() / 1000.0;
    const QMap<QString, AirHistory> histories =
        test::historiesNearTheCap(test::fullHistory(now - 60.0));
    AirHistoryStore(historyFolder()).save(histories);
    EXPECT_GT(launchToAnswer(), 0.0) << "the app never answered list_devices";
    EXPECT_EQ(AirHistoryStore(historyFolder()).load(now).size(), histories.size());
}

} // namespace
} // namespace nimbral
