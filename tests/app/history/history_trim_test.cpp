#include "app/coordinator/history/history_trim.h"

#include "tests/core/air_history_fixtures.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/test_now.h"

#include <QFileInfo>

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <set>

namespace nimbral {
namespace {

using Histories = HistoryTrim::Histories;
using test::kDay;
using test::kNow;
constexpr std::int64_t kCap = AirHistoryStore::kMaximumBytes;

QString serial(int i) {
    return QStringLiteral("NK6-EU-%1").arg(i, 7, 10, QLatin1Char('0'));
}

// Twelve purifiers after thirty days, which together outgrow the file, and a reading of
// each recorded since the last save. Pairs of them share their dates; the last was unpaired
// five days ago and its history ends then.
Histories twelvePurifiers() {
    Histories histories;
    for (int i = 0; i < 12; ++i) {
        const double newest = i == 11 ? kNow - 5 * kDay : kNow - 60.0 * (1 + i / 2);
        AirHistory history = test::thirtyDayHistory(newest);
        history.retain(kNow);
        if (i != 11) {
            history.record(
                test::sensorSnapshot(kNow, {{QStringLiteral("p25r"), QStringLiteral("0012")}}),
                kNow);
        }
        histories.insert(serial(i), history);
    }
    return histories;
}

TEST(HistoryTrim, TwelveFullHistoriesAndNewSamplesAreSavedWithinTheCapWithoutTheirOldest) {
    test::ScratchDir scratch;
    const AirHistoryStore store(scratch.path());
    const Histories sent = twelvePurifiers();
    ASSERT_EQ(sent.value(serial(0)).samples().back().date(), kNow); // the new reading is in
    ASSERT_GT(AirHistoryStore::encode(sent).size(), kCap);

    Histories written = sent;
    HistoryTrim::save(store, written);
    const qint64 size = QFileInfo(store.file()).size();
    EXPECT_LE(size, kCap - HistoryTrim::kSpareBytes);
    // No more was left out than needed, and what was written is what a restart reads back.
    EXPECT_GT(size, kCap - HistoryTrim::kSpareBytes - 4096);
    EXPECT_EQ(store.load(kNow), written);

    // Every history keeps its newest samples; whatever went is older than all that stayed.
    double newestDropped = -std::numeric_limits<double>::infinity();
    double oldestKept = std::numeric_limits<double>::infinity();
    for (auto it = sent.cbegin(); it != sent.cend(); ++it) {
        SCOPED_TRACE(qPrintable(it.key()));
        const std::vector<AirSample>& before = it->samples();
        const std::vector<AirSample> after = written.value(it.key()).samples();
        ASSERT_FALSE(after.empty());
        ASSERT_LT(after.size(), before.size());
        const auto kept = before.end() - static_cast<std::ptrdiff_t>(after.size());
        EXPECT_TRUE(std::equal(after.begin(), after.end(), kept));
        newestDropped = std::max(newestDropped, (kept - 1)->date());
        oldestKept = std::min(oldestKept, after.front().date());
    }
    EXPECT_LT(newestDropped, oldestKept);
    // The recorder learns from the copy written where it was cut.
    EXPECT_EQ(HistoryTrim::trimmedThrough(sent, written), newestDropped);
}

TEST(HistoryTrim, HistoriesWithinTheCapAreSavedWhole) {
    test::ScratchDir scratch;
    const AirHistoryStore store(scratch.path());
    const Histories sent{{serial(1), test::thirtyDayHistory(kNow)}, {serial(2), AirHistory()}};
    Histories written = sent;
    HistoryTrim::save(store, written);
    EXPECT_EQ(written, sent);
    EXPECT_EQ(store.load(kNow), sent);
    EXPECT_EQ(HistoryTrim::trimmedThrough(sent, written), std::nullopt);
    EXPECT_EQ(HistoryTrim::fit(sent, kCap), std::nullopt);
}

// The cut is worked out from each sample's size rather than by encoding again and again: it
// must be the least cut by date that fits, and say the size the rest encodes to.
TEST(HistoryTrim, TheCutIsTheLeastThatFitsAndItsSizeIsExact) {
    const Histories histories{
        {QStringLiteral("A"), test::historyOf({{kNow - 300, {{AirMetric::pm25, 7}}},
                                               {kNow - 200, {{AirMetric::pm25, 12.5}}},
                                               {kNow - 100, {{AirMetric::humidity, 40}}}})},
        // Its first sample shares its date with one of A's: the two go together.
        {QStringLiteral("B"), test::historyOf({{kNow - 200, {{AirMetric::voc, 1.5}}},
                                               {kNow - 50, {{AirMetric::pm10, 3}}}})},
        {QStringLiteral("C"), AirHistory()},
        {QStringLiteral("D"),
         test::historyOf(
             {{kNow - 250, {{AirMetric::temperature, 21.35}, {AirMetric::formaldehyde, 0.002}}}})},
    };
    const std::int64_t whole = AirHistoryStore::encode(histories).size();
    std::set<double> dates;
    for (const AirHistory& history : histories) {
        for (const AirSample& sample : history.samples()) {
            dates.insert(sample.date());
        }
    }
    for (std::int64_t max = whole; max > whole - 200; --max) {
        SCOPED_TRACE(max);
        // The least date through which dropping everything fits, found by encoding each.
        std::optional<double> least;
        std::int64_t bytes = whole;
        for (auto date = dates.begin(); bytes > max && date != dates.end(); ++date) {
            Histories trimmed = histories;
            HistoryTrim::dropThrough(trimmed, *date);
            least = *date;
            bytes = AirHistoryStore::encode(trimmed).size();
        }
        const std::optional<HistoryTrim::Cut> cut = HistoryTrim::fit(histories, max);
        ASSERT_EQ(cut.has_value(), least.has_value());
        if (cut) {
            EXPECT_EQ(cut->through, *least);
            EXPECT_EQ(cut->bytes, bytes);
        }
    }
}

} // namespace
} // namespace nimbral
