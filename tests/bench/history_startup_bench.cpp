// The app's start-up with a history file at its 16 MiB cap, next to the same start-up with no
// history file: from the program's exec to its first answered list_devices on the bridge, the
// fastest of three launches each, the two kinds in turn. The aim is at most twice the start-up
// without history.
#include "core/history/air_history_store.h"
#include "tests/app/history/startup_fixture.h"
#include "tests/bench/figure.h"
#include "tests/core/air_history_fixtures.h"

#include <QDateTime>
#include <QFile>

namespace nimbral {
namespace {

class HistoryStartupBench : public test::AppStartupFixture {
protected:
    double launch() {
        const double took = launchToAnswer();
        EXPECT_GT(took, 0.0) << "the app never answered list_devices";
        return took;
    }
};

TEST_F(HistoryStartupBench, AFullHistoryFileAgainstNone) {
    ASSERT_TRUE(session.ready());
    const AirHistoryStore store(historyFolder());
    const double now = QDateTime::currentMSecsSinceEpoch() / 1000.0;
    const QMap<QString, AirHistory> full = test::historiesNearTheCap(test::fullHistory(now - 60.0));
    // Each launch finds the file as its side wants it: written anew, or gone.
    qint64 bytes = 0;
    const bench::Sides sides = bench::alternate(
        3,
        [&] {
            store.save(full);
            bytes = QFile(store.file()).size();
            return launch();
        },
        [&] {
            store.remove();
            return launch();
        });
    bench::figure(
        QStringLiteral("app exec to first list_devices answer with a %1-byte history (best of 3)")
            .arg(bytes),
        bench::best(sides.figure), bench::best(sides.floor), "ms",
        QStringLiteral("the same start with no history file"), QStringLiteral("at most 2"));
}

} // namespace
} // namespace nimbral
