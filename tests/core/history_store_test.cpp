/*
 * Checks AirHistoryStore's file handling: save writes encoded histories owner-only under the
 * store's folder, load reads them back and thins them against a given time, and remove deletes the
 * file. Each fixture test gets its own scratch folder, and nothing exists under it until a save,
 * so a test can check that loading and removing a missing file create nothing. Size limits are
 * checked from both sides: reading stops one byte past kMaximumBytes, measured through the
 * process's read counter, and a save over the cap is refused while the old file stays.
 */
#include "tests/core/air_history_fixtures.h"
#include "tests/support/test_now.h"
#include "tests/support/file_content.h"
#include "tests/support/german_locale.h"
#include "tests/support/scratch_dir.h"

#include "core/files/file_error.h"
#include "core/history/air_history_store.h"
#include "core/util/json_fields.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace nimbral {
namespace {

using test::historyOf;
using test::SampleShape;

using test::kDay;
using test::kNow;
constexpr std::int64_t kCap = AirHistoryStore::kMaximumBytes;

// Bytes this process has read through read() and its kind so far.
std::int64_t bytesReadByProcess() {
    // Each line of /proc/self/io is a key such as "rchar:" followed by a number. rchar counts all
    // bytes read so far, including the read of this file itself; -1 means the key was not found.
    std::ifstream io("/proc/self/io");
    std::string key;
    std::int64_t value = -1;
    while (io >> key >> value) {
        if (key == "rchar:") {
            return value;
        }
    }
    return -1;
}

// Matches a callable that throws the FileError of `code`.
auto throwsFileError(FileErrorCode code) {
    // Matches only when the callable throws FileError and that error's code() equals `code`.
    return ::testing::Throws<FileError>(::testing::Property(&FileError::code, code));
}

class HistoryStoreTest : public ::testing::Test {
protected:
    test::ScratchDir scratch;
    // Members are built in declaration order, so scratch exists before folder names a path inside
    // it, and store is built last on that folder.
    const QString folder = scratch.file(QStringLiteral("data/Nimbral"));
    AirHistoryStore store{folder};
};

TEST_F(HistoryStoreTest, NoFileLoadsEmptyAndRemovesQuietly) {
    EXPECT_EQ(store.file(), folder + QStringLiteral("/air-history.json"));
    EXPECT_TRUE(store.load(kNow).isEmpty());
    EXPECT_NO_THROW(store.remove());
    // Neither load nor remove created the parent folder.
    EXPECT_FALSE(QFileInfo::exists(scratch.file(QStringLiteral("data"))));
}

TEST_F(HistoryStoreTest, SavesOwnerOnlyAndLoadsBackThinned) {
    // The two humidity samples, 0.2504 s and 1 s past three days ago, fall into one thinning slot,
    // and load keeps the later one. The 40-day-old voc sample loads as an empty history that keeps
    // its key.
    const QMap<QString, AirHistory> histories{
        {QStringLiteral("NK6-EU-AAA0001A"),
         historyOf({{kNow - 10.0, {{AirMetric::pm25, 7.0}}},
                    {kNow - 3 * kDay + 0.2504, {{AirMetric::humidity, 38.5}}},
                    {kNow - 3 * kDay + 1.0, {{AirMetric::humidity, 39.0}}}})},
        {QStringLiteral("NK6-EU-AAA0002B"), historyOf({{kNow - 40 * kDay, {{AirMetric::voc, 1}}}})},
    };
    store.save(histories);
    // Save creates both missing folders and the file itself with owner-only modes.
    EXPECT_EQ(test::fileMode(scratch.file(QStringLiteral("data"))), 0700);
    EXPECT_EQ(test::fileMode(folder), 0700);
    EXPECT_EQ(test::fileMode(store.file()), 0600);

    // Saved as given, without thinning, without whitespace, dates in milliseconds.
    const QByteArray text = test::fileContent(store.file());
    EXPECT_FALSE(text.contains(' ') || text.contains('\n'));
    // 1,800,000,000 s minus 40 days (3,456,000 s) is 1,796,544,000 s, written as an integer count
    // of milliseconds; the value 1 gets no fraction.
    EXPECT_TRUE(text.contains(R"({"date":1796544000000,"values":["voc",1]})")) << text.data();
    // decode does no thinning, so it returns exactly what was saved.
    EXPECT_EQ(AirHistoryStore::decode(text), histories);

    const QMap<QString, AirHistory> loaded = store.load(kNow);
    ASSERT_EQ(loaded.keys(), histories.keys());
    EXPECT_TRUE(loaded[QStringLiteral("NK6-EU-AAA0002B")].samples().empty());
    const AirHistory first = loaded.value(QStringLiteral("NK6-EU-AAA0001A"));
    const auto& samples = first.samples();
    ASSERT_EQ(samples.size(), 2u); // the two old samples share a slot
    EXPECT_NEAR(samples[0].date(), kNow - 3 * kDay + 1.0, 1e-6);
    EXPECT_EQ(samples[1].date(), kNow - 10.0);

    // Saving over the file keeps it owner-only, and an existing folder keeps its mode.
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0750), 0);
    store.save({});
    EXPECT_EQ(test::fileMode(store.file()), 0600);
    EXPECT_EQ(test::fileMode(folder), 0750);
    // An empty map is written as "{}".
    EXPECT_EQ(test::fileContent(store.file()), "{}");
    store.remove();
    EXPECT_FALSE(QFileInfo::exists(store.file()));
}

TEST_F(HistoryStoreTest, FractionsOfAMillisecondSurviveTheFile) {
    // 0.2504 s is 250.4 ms, so a date given in milliseconds has to keep its fraction to come back
    // within 1e-6 s.
    const double date = kNow - 0.2504;
    store.save({{QStringLiteral("A"), historyOf({{date, {{AirMetric::pm25, 1.0}}}})}});
    const auto loaded = store.load(kNow);
    ASSERT_EQ(loaded[QStringLiteral("A")].samples().size(), 1u);
    EXPECT_NEAR(loaded[QStringLiteral("A")].samples()[0].date(), date, 1e-6);
}

TEST_F(HistoryStoreTest, ReadsUpToTheCapAndRefusesOneByteMoreWithoutReadingIt) {
    ASSERT_TRUE(QDir().mkpath(folder));
    QByteArray exact = R"({"A":{"samples":[{"date":1799999999000,"values":["pm25",3]}]}})";
    // Trailing spaces pad the text to exactly kCap bytes and still decode as JSON.
    exact.append(QByteArray(kCap - exact.size(), ' '));
    test::putFileContent(store.file(), exact);
    const auto loaded = store.load(kNow);
    ASSERT_EQ(loaded[QStringLiteral("A")].samples().size(), 1u);

    // One byte more, as a sparse file: refused from its size alone.
    ASSERT_EQ(::truncate(QFile::encodeName(store.file()).constData(), kCap + 1), 0);
    const std::int64_t before = bytesReadByProcess();
    EXPECT_THAT([&] { store.load(kNow); }, throwsFileError(FileErrorCode::fileReadTooLarge));
    EXPECT_LT(bytesReadByProcess() - before, 4096);
    // The enum's numeric value is checked as well, so renumbering it fails here.
    EXPECT_EQ(static_cast<int>(FileErrorCode::fileReadTooLarge), 263);
}

TEST_F(HistoryStoreTest, EndlessSourcesAreReadNoFurtherThanOneBytePastTheCap) {
    // A device at the path reports no size; the read itself has to stop.
    ASSERT_TRUE(QDir().mkpath(folder));
    // Through the link, the path reads as an endless stream of zero bytes and reports a size of 0.
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), store.file()));
    const std::int64_t before = bytesReadByProcess();
    EXPECT_THAT([&] { store.load(kNow); }, throwsFileError(FileErrorCode::fileReadTooLarge));
    const std::int64_t read = bytesReadByProcess() - before;
    // The read must have gone past the cap to see that the stream is larger, yet stopped within
    // one byte past it plus the counter's own read.
    EXPECT_GT(read, kCap);
    EXPECT_LT(read, kCap + 1 + 4096); // what /proc/self/io itself takes, at most
}

TEST_F(HistoryStoreTest, OversizedSaveIsRefusedAndLeavesTheOldFile) {
    store.save({{QStringLiteral("old"), AirHistory()}});
    const QByteArray old = test::fileContent(store.file());

    // {"<key>":{"samples":[]}} is the key's length plus 19 bytes.
    const auto ofSize = [](std::int64_t bytes) {
        return QMap<QString, AirHistory>{{QString(bytes - 19, QLatin1Char('k')), AirHistory()}};
    };
    // A key of kCap + 1 - 19 characters makes the text exactly one byte over the cap.
    EXPECT_THAT([&] { store.save(ofSize(kCap + 1)); },
                throwsFileError(FileErrorCode::fileWriteOutOfSpace));
    EXPECT_EQ(static_cast<int>(FileErrorCode::fileWriteOutOfSpace), 640);
    // The refused save left the previous file's content untouched.
    EXPECT_EQ(test::fileContent(store.file()), old);

    // A key of kCap - 19 characters makes the text exactly kCap bytes, which is still allowed.
    store.save(ofSize(kCap));
    EXPECT_EQ(QFileInfo(store.file()).size(), kCap);
}

TEST_F(HistoryStoreTest, FullHistoriesNearTheCapLoadBackWhole) {
    AirHistory full = test::fullHistory(kNow - 60.0);
    // Applying retain at kNow before saving lets the equality below hold after load thins at the
    // same time.
    full.retain(kNow);
    const QMap<QString, AirHistory> histories = test::historiesNearTheCap(full);
    store.save(histories);
    EXPECT_GT(QFileInfo(store.file()).size(), kCap * 9 / 10);
    EXPECT_EQ(store.load(kNow), histories);
}

// The file's text is built once a minute while a purifier reports. A buffer sized for what a
// history may hold, rather than for what it holds, is megabytes for a young history, and
// freeing blocks that large keeps the app's heap from being given back.
TEST(HistoryStoreEncodeTest, ReservesForTheSamplesHeldNotForFullHistories) {
    std::vector<SampleShape> hour;
    for (int i = 60; i >= 1; --i) {
        hour.push_back({kNow - 60.0 * i, {{AirMetric::pm25, i % 40}, {AirMetric::humidity, 40}}});
    }
    const struct {
        const char* name;
        QMap<QString, AirHistory> histories;
    } cases[] = {
        {"none", {}},
        {"one sample",
         {{QStringLiteral("NK6-EU-AAA0001A"),
           historyOf({{kNow - 10.0, {{AirMetric::pm25, 7.0}}}})}}},
        {"an hour each of three",
         {{QStringLiteral("NK6-EU-AAA0001A"), historyOf(hour)},
          {QStringLiteral("NK6-EU-AAA0002B"), historyOf(hour)},
          {QStringLiteral("NK6-EU-AAA0003C"), historyOf(hour)}}},
        {"a full one", {{QStringLiteral("NK6-EU-AAA0001A"), test::fullHistory(kNow)}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // capacity() of the returned array shows how much was reserved while encoding, not just
        // the text's length.
        const QByteArray text = AirHistoryStore::encode(c.histories);
        EXPECT_EQ(AirHistoryStore::decode(text), c.histories);
        // A sample with few readings takes less than the estimate, a full one about as much.
        EXPECT_LE(text.capacity(), 4 * text.size() + 4096) << text.size() << " bytes of text";
    }
}

TEST_F(HistoryStoreTest, OneBadHistoryFailsTheWholeLoadAndTheFileStays) {
    ASSERT_TRUE(QDir().mkpath(folder));
    // In order: an unknown reading name, a name without a value, a history that is not an object,
    // a top level that is an array, an unclosed object, and empty text.
    const QByteArray bad[] = {
        R"({"A":{"samples":[]},"B":{"samples":[{"date":1,"values":["ozone",3]}]}})",
        R"({"A":{"samples":[]},"B":{"samples":[{"date":1,"values":["pm25"]}]}})",
        R"({"A":{"samples":[]},"B":[]})",
        R"(["A"])",
        R"({"A":{"samples":[]})",
        "",
    };
    for (const QByteArray& text : bad) {
        test::putFileContent(store.file(), text);
        EXPECT_THROW(store.load(kNow), JsonDecodeError) << text.constData();
        // A failed load neither rewrites nor removes the file.
        EXPECT_EQ(test::fileContent(store.file()), text);
    }
}

TEST_F(HistoryStoreTest, SerialsAndNumbersAreWrittenTheSameInEveryLocale) {
    // The German locale uses a comma as decimal separator, so locale-aware formatting would show
    // up in the text as "38,5".
    test::GermanLocale german;
    ASSERT_TRUE(german.active()) << "de_DE.UTF-8 is not generated; run scripts/setup";
    const QMap<QString, AirHistory> histories{
        {QStringLiteral("quote\" back\\ tab\t é"),
         historyOf({{kNow - 0.5, {{AirMetric::humidity, 38.5}, {AirMetric::formaldehyde, 2e-5}}}})},
    };
    store.save(histories);
    const QByteArray text = test::fileContent(store.file());
    EXPECT_TRUE(text.contains(R"("quote\" back\\ tab\u0009 é")")) << text.data();
    EXPECT_TRUE(
        text.contains(R"({"date":1799999999500,"values":["humidity",38.5,"formaldehyde",2e-05]})"))
        << text.data();
    EXPECT_EQ(store.load(kNow), histories);
}

} // namespace
} // namespace nimbral
