#include "app/coordinator/history/history_recorder.h"

#include "app/coordinator/history/history_trim.h"
#include "core/history/air_history_store.h"
#include "tests/core/air_history_fixtures.h"
#include "tests/app/devices/device_manager_fixture.h"
#include "tests/support/file_content.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonObject>
#include <QTest>

#include <gtest/gtest.h>

namespace nimbral {
namespace {

// A recorder following a device manager on fakes, over a history file in the test's folder.
class HistoryRecorderTest : public test::DeviceManagerFixture {
protected:
    QString folder() const { return dir.file(QStringLiteral("data")); }

    HistoryRecorder& follow() {
        recorder = std::make_unique<HistoryRecorder>(folder());
        recorder->load();
        start();
        recorder->follow(*manager);
        for (const char* serial : {"A", "B"}) {
            services.browser().resolve(QStringLiteral("438K_") + serial, "10.0.0.7");
        }
        manager->load({test::purifier("A"), test::purifier("B")});
        services.goLive("A");
        services.goLive("B");
        return *recorder;
    }
    void report(const QString& serial, const char* pm25) {
        link(serial).transport->deliver(
            QJsonObject{{"msg", "ENVIRONMENTAL-CURRENT-SENSOR-DATA"},
                        {"data", QJsonObject{{"p25r", pm25}, {"hact", "0041"}}}});
    }
    std::size_t samples(const QString& serial) const { return recorder->samples(serial).size(); }
    // What the file holds, once every write queued so far is done.
    HistoryRecorder::Histories file() {
        recorder->waitForIdle();
        return AirHistoryStore(folder()).load(time.clock.wallNow());
    }

    std::unique_ptr<HistoryRecorder> recorder;
};

TEST_F(HistoryRecorderTest, AReportIsRecordedAtOnceAndSavedOnceOnTheNextTurn) {
    HistoryRecorder& history = follow();
    report("A", "0012");
    // Recorded as the purifier reported, before anything else runs; the other purifier's
    // history is left alone.
    EXPECT_EQ(samples("A"), 1u);
    EXPECT_EQ(samples("B"), 0u);
    // Nothing is written before saving is turned on (the launch's pairing is in).
    QCoreApplication::processEvents();
    EXPECT_TRUE(file().isEmpty());
    EXPECT_FALSE(history.saved());

    history.setSaving(true);
    time.clock.advance(61.0);
    report("A", "0020");
    report("B", "0030");
    EXPECT_TRUE(file().isEmpty()); // the save waits for the next turn
    ASSERT_TRUE(QTest::qWaitFor([&] { return history.saved().has_value(); }, 10'000));
    const HistoryRecorder::Histories written = file();
    EXPECT_EQ(written.value("A").samples().size(), 2u);
    EXPECT_EQ(written.value("B").samples().size(), 1u);
    EXPECT_EQ(*history.saved(), history.histories());
}

TEST_F(HistoryRecorderTest, ANoticeOfTheManagerThinsEveryHistoryAndClearingWritesAnEmptyFile) {
    HistoryRecorder& history = follow();
    history.setSaving(true);
    report("A", "0012");
    manager->load({test::purifier("B")}); // A is no longer paired: its history stays
    time.clock.advance(AirHistory::kHorizon + 1.0);
    EXPECT_EQ(samples("A"), 1u);
    scheduler.advance(DeviceManager::kTickInterval); // the tick is a notice of the manager
    ASSERT_TRUE(history.histories().contains("A"));
    EXPECT_EQ(samples("A"), 0u);

    history.clear();
    EXPECT_TRUE(history.histories().isEmpty());
    EXPECT_TRUE(file().isEmpty());
    EXPECT_TRUE(QFile::exists(folder() + QStringLiteral("/air-history.json")));
}

TEST_F(HistoryRecorderTest, HistoriesThatOutgrowTheFileAreSavedWithoutTheirOldestSamples) {
    // Twelve purifiers' thirty days, cut and padded with an empty history under a long
    // serial to 40 bytes under the cap: A's first reading takes them over it.
    const double now = time.clock.wallNow();
    HistoryRecorder::Histories full;
    for (int i = 0; i < 12; ++i) {
        AirHistory history = test::thirtyDayHistory(now - 60.0 * (i + 1));
        history.retain(now);
        full.insert(QStringLiteral("NK6-EU-%1").arg(i, 7, 10, QLatin1Char('0')), history);
    }
    const std::int64_t target = AirHistoryStore::kMaximumBytes - 40;
    HistoryTrim::dropThrough(full, HistoryTrim::fit(full, target - 200)->through);
    // Each serial adds itself and 18 bytes: ,"":{"samples":[]}
    const std::int64_t padding = target - AirHistoryStore::encode(full).size() - 18;
    full.insert(QString(padding, QLatin1Char('P')), AirHistory());
    ASSERT_EQ(AirHistoryStore::encode(full).size(), target);
    AirHistoryStore(folder()).save(full);

    HistoryRecorder& history = follow();
    history.setSaving(true);
    int notSaved = 0;
    QObject::connect(&history, &HistoryRecorder::notSaved, [&] { ++notSaved; });
    report("A", "0012");
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return notSaved > 0 || (history.saved() && history.saved()->contains("A")); },
        30'000));
    EXPECT_EQ(notSaved, 0);
    // What the save left out is gone from the histories too, so the next save fits as it is.
    EXPECT_EQ(*history.saved(), history.histories());
    EXPECT_LT(history.histories().first().samples().size(), full.first().samples().size());
    EXPECT_EQ(samples("A"), 1u);
    EXPECT_LE(QFileInfo(AirHistoryStore(folder()).file()).size(), AirHistoryStore::kMaximumBytes);
    EXPECT_EQ(file(), history.histories()); // as the next start reads it
}

// Forgetting everything removes the file after the writes already queued. The outcome of
// one of them says nothing of the file any more: a failure must not be reported over the
// removal's own outcome, nor a success taken for what the file holds.
class HistoryRecorderRemovalTest : public HistoryRecorderTest,
                                   public ::testing::WithParamInterface<bool> {};

TEST_P(HistoryRecorderRemovalTest, AWriteQueuedBeforeTheRemovalReportsNothingAfterIt) {
    const bool blocked = GetParam();
    HistoryRecorder& history = follow();
    history.setSaving(true);
    int notSaved = 0;
    QObject::connect(&history, &HistoryRecorder::notSaved, [&] { ++notSaved; });
    if (blocked) {
        // A folder holding a file where the history file goes: the write fails, and so
        // does the removal.
        const QString path = folder() + QStringLiteral("/air-history.json");
        ASSERT_TRUE(QDir().mkpath(path));
        test::putFileContent(path + QStringLiteral("/keep"), "x");
    }
    report("A", "0012");
    QCoreApplication::processEvents(); // the write is queued on this turn
    EXPECT_EQ(history.removeNow(), !blocked);
    // The write's outcome reaches the main thread on a later turn.
    QTest::qWait(200);
    EXPECT_EQ(notSaved, 0);
    EXPECT_FALSE(history.saved().has_value());
}

INSTANTIATE_TEST_SUITE_P(WriteOutcomes, HistoryRecorderRemovalTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Refused" : "Written"; });

} // namespace
} // namespace nimbral
