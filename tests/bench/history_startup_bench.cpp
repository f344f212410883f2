// The app's start-up with a history file at its 16 MiB cap, next to the same start-up with no
// history file: from the program's exec to its first answered list_devices on the bridge, the
// fastest of three launches each. The aim is twice the start-up without history.
#include "core/history/air_history_store.h"
#include "tests/app/history/startup_fixture.h"
#include "tests/bench/figure.h"
#include "tests/core/air_history_fixtures.h"

#include <QDateTime>
#include <QFile>

#include <algorithm>
#include <limits>

namespace nimbral {
namespace {

class HistoryStartupBench : public test::AppStartupFixture {
protected:
    double fastestOf(int runs) {
        double best = std::numeric_limits<double>::infinity();
        for (int i = 0; i < runs; ++i) {
            const double took = launchToAnswer();
            EXPECT_GT(took, 0.0) << "the app never answered list_devices";
            best = std::min(best, took);
        }
        return best;
    }
};

TEST_F(HistoryStartupBench, AFullHistoryFileAgainstNone) {
    ASSERT_TRUE(session.ready());
    const AirHistoryStore store(historyFolder());
    const double without = fastestOf(3);
    store.remove();

    const double now = QDateTime::currentMSecsSinceEpoch() / 1000.0;
    store.save(test::historiesNearTheCap(test::fullHistory(now - 60.0)));
    const qint64 bytes = QFile(store.file()).size();
    const double with = fastestOf(3);
    bench::figure(
        QStringLiteral("app exec to first list_devices answer with a %1-byte history (best of 3)")
            .arg(bytes),
        bench::amount(with, "ms"),
        QStringLiteral("2 x %1 without history = %2")
            .arg(bench::amount(without, "ms"), bench::amount(2 * without, "ms")));
}

} // namespace
} // namespace nimbral
