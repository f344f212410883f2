// The app's start-up with a history file at its 16 MiB cap, next to the same start-up with no
// history file: from the program's exec to its first answered list_devices on the bridge.
// Measured in one run, the fastest of three launches each, and printed. The aim is twice the
// start-up without history; the bound only catches a loader that falls back to its old speed
// (about 0.85 s for such a file).
#include "core/history/air_history_store.h"
#include "core/model/control_request.h"
#include "ipc/local_bridge_client.h"
#include "tests/core/air_history_fixtures.h"
#include "tests/support/app_session.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <iostream>
#include <limits>

namespace nimbral {
namespace {

// A full purifier history of all seven readings, its newest sample a minute old.
AirHistory fullHistory(double now) {
    std::vector<test::SampleShape> shapes;
    for (int i = 10'079; i >= 0; --i) {
        shapes.push_back({now - 60.0 - 8.0 * i,
                          {{AirMetric::pm25, i % 40},
                           {AirMetric::pm10, i % 55},
                           {AirMetric::temperature, (2950 + i % 30) / 10.0 - 273.15},
                           {AirMetric::humidity, 30 + i % 40},
                           {AirMetric::voc, (i % 30) / 10.0},
                           {AirMetric::nitrogenDioxide, (i % 20) / 10.0},
                           {AirMetric::formaldehyde, (i % 50) / 1000.0}}});
    }
    return test::historyOf(shapes);
}

class HistoryStartupMeasurePeerTest : public ::testing::Test {
protected:
    // Milliseconds from exec to the first list_devices answer; -1 when none came.
    double launchToAnswer() {
        QProcess app;
        app.setProcessEnvironment(session.environment());
        app.setProcessChannelMode(QProcess::MergedChannels);
        QElapsedTimer timer;
        timer.start();
        app.start(QStringLiteral(NIMBRAL_PROGRAM), QStringList());
        EXPECT_TRUE(app.waitForStarted(20'000));
        ControlRequest request;
        request.action = QStringLiteral("list_devices");
        double answered = -1.0;
        while (timer.elapsed() < 60'000) {
            try {
                const ControlReply reply = LocalBridgeClient::call(request, session.socketPath());
                if (reply.devices) {
                    answered = timer.nsecsElapsed() / 1e6;
                }
                break;
            } catch (const std::exception&) {
                QTest::qWait(5);
            }
        }
        ::kill(static_cast<pid_t>(app.processId()), SIGTERM);
        EXPECT_TRUE(app.waitForFinished(60'000));
        return answered;
    }

    double fastestOf(int runs) {
        double best = std::numeric_limits<double>::infinity();
        for (int i = 0; i < runs; ++i) {
            const double took = launchToAnswer();
            EXPECT_GT(took, 0.0);
            best = std::min(best, took);
        }
        return best;
    }

    test::AppSession session{test::AppSession::Options{.keyring = false, .keyringPassword = {}}};
};

TEST_F(HistoryStartupMeasurePeerTest, AFullHistoryFileAgainstNone) {
    ASSERT_TRUE(session.ready());
    const QString folder = session.dataDir() + QStringLiteral("/Nimbral");
    const AirHistoryStore store(folder);

    const double without = fastestOf(3);
    store.remove();

    const double now = QDateTime::currentMSecsSinceEpoch() / 1000.0;
    const AirHistory full = fullHistory(now);
    const qint64 perHistory = AirHistoryStore::encode({{QStringLiteral("X"), full}}).size();
    QMap<QString, AirHistory> histories;
    for (qint64 i = 0; i < AirHistoryStore::kMaximumBytes / perHistory; ++i) {
        histories.insert(QStringLiteral("NK6-EU-%1").arg(i, 7, 10, QLatin1Char('0')), full);
    }
    store.save(histories);
    const qint64 bytes = QFile(store.file()).size();
    const double with = fastestOf(3);
    EXPECT_EQ(AirHistoryStore(folder).load(now).size(), histories.size()); // kept whole

    std::cout << "exec to first list_devices answer: " << without << " ms without history, " << with
              << " ms with a " << bytes << "-byte history; ratio " << with / without << "\n";
    // The difference is the measure; the bound, an order of magnitude above it, only catches
    // a gross slowdown: two process launches on a loaded machine differ by hundreds of ms.
    EXPECT_LT(with - without, 5000.0);
}

} // namespace
} // namespace nimbral
