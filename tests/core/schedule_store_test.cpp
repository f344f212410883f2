/*
 * Checks ScheduleStore, which keeps a list of weekly schedules as one compact JSON array in
 * schedules.json inside a given folder. Loading a missing file gives an empty list, and removing
 * it does nothing. Saving creates the folder and file with owner-only modes. Load and save hold
 * the same limits: under 1 MiB, at most 100 schedules, titles of at most 80 characters, unique ids
 * and valid fields. A refused load or save leaves the file on disk as it was.
 */
#include "core/files/file_error.h"
#include "core/schedules/schedule_store.h"
#include "core/util/json_fields.h"
#include "tests/support/file_content.h"
#include "tests/support/scratch_dir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <functional>
#include <system_error>

namespace nimbral {
namespace {

// The load limit: a file of this size or more is refused.
constexpr qint64 kOneMiB = 1048576;

// A valid schedule that tests change one field at a time.
WeeklySchedule makeSchedule(const QString& title = QStringLiteral("Morning")) {
    ControlRequest request;
    request.action = QStringLiteral("set_fan_speed");
    request.speed = 6;
    return WeeklySchedule(QStringLiteral("NN2-EU-HKA0001A"), title, {2, 4, 6}, 7, 30, request);
}

QList<WeeklySchedule> makeSchedules(int count) {
    QList<WeeklySchedule> list;
    for (int i = 0; i < count; ++i) {
        list.append(makeSchedule(QStringLiteral("Schedule %1").arg(i)));
    }
    return list;
}

// Runs the operation and returns the FileError code it throws, or nothing when it returns
// normally; any other exception passes through to the test.
std::optional<FileErrorCode> refusal(const std::function<void()>& operation) {
    try {
        operation();
    } catch (const FileError& error) {
        return error.code();
    }
    return std::nullopt;
}

class ScheduleStoreTest : public ::testing::Test {
protected:
    // The folder does not exist until a save creates it.
    QString folder() const { return scratch_.file(QStringLiteral("Nimbral")); }

    // A store whose file already holds `schedules`.
    ScheduleStore storeWith(const QList<WeeklySchedule>& schedules) {
        ScheduleStore store(folder());
        store.save(schedules);
        return store;
    }

    test::ScratchDir scratch_;
};

// Neither load nor remove creates the folder.
TEST_F(ScheduleStoreTest, NoFileIsAnEmptyListAndNothingToRemove) {
    const ScheduleStore store(folder());
    EXPECT_EQ(store.file(), folder() + QStringLiteral("/schedules.json"));
    EXPECT_TRUE(store.load().isEmpty());
    EXPECT_NO_THROW(store.remove());
    EXPECT_FALSE(QFileInfo::exists(folder()));
}

TEST_F(ScheduleStoreTest, SavesCompactOwnerOnlyAndLoadsTheSameList) {
    const ScheduleStore store(folder());
    // An empty list is still written, as "[]".
    store.save({});
    EXPECT_EQ(test::fileContent(store.file()), QByteArray("[]"));
    // Read and write for the owner only, on both folder and file.
    EXPECT_EQ(test::fileMode(folder()), 0700);
    EXPECT_EQ(test::fileMode(store.file()), 0600);
    EXPECT_TRUE(store.load().isEmpty());

    QList<WeeklySchedule> list = makeSchedules(3);
    // Evaluated first, so whatever evaluate sets takes part in the round trip; the other schedules
    // set such fields by hand.
    list[0].evaluate(1'773'000'017.0, Calendar::utc());
    list[1].enabled = false;
    list[1].result = QStringLiteral("Purifier confirmed");
    list[2].lastOccurrence = QStringLiteral("2026-3-7-8-5");
    list[2].evaluatedAt = 1'773'000'000.5;
    store.save(list);
    EXPECT_EQ(store.load(), list);
    const QByteArray bytes = test::fileContent(store.file());
    // Compact encoding: no line breaks and no space after colons.
    EXPECT_FALSE(bytes.contains('\n'));
    EXPECT_FALSE(bytes.contains(": "));

    store.remove();
    EXPECT_FALSE(QFileInfo::exists(store.file()));
    EXPECT_TRUE(QFileInfo(folder()).isDir());
}

TEST_F(ScheduleStoreTest, LoadRefusesOversizedOrDamagedFilesAsAWhole) {
    const ScheduleStore store(folder());
    ASSERT_TRUE(QDir().mkpath(folder()));
    const QJsonObject good = makeSchedule().toJson();
    const auto fileOf = [](const QJsonArray& array) {
        return QJsonDocument(array).toJson();
    };
    // 101 schedules, each valid alone, pass the count limit of 100.
    QJsonArray tooMany;
    for (const WeeklySchedule& s : makeSchedules(101)) {
        tooMany.append(s.toJson());
    }
    QJsonObject longTitle = good;
    longTitle.insert(QStringLiteral("title"), QString(81, QLatin1Char('t')));
    QJsonObject noRequest = good;
    noRequest.remove(QStringLiteral("request"));
    QJsonObject extraKey = good;
    extraKey.insert(QStringLiteral("colour"), QStringLiteral("teal"));

    struct Case {
        const char* what;
        QByteArray content;
        std::optional<FileErrorCode> refusal; // nothing: loads
        bool decoderError = false;
    };
    // Size is judged before parsing, so 1 MiB of 'x' is refused as too large rather than as bad
    // JSON, while "[]" padded to 1,048,575 bytes loads. Count, title length and a repeated id give
    // fileReadCorruptFile. A wrong shape, a missing field, broken JSON or a bad escape throw
    // JsonDecodeError. An unknown key is accepted.
    const Case cases[] = {
        {"exactly 1 MiB of anything", QByteArray(kOneMiB, 'x'), FileErrorCode::fileReadTooLarge},
        {"1 MiB less one byte", "[]" + QByteArray(kOneMiB - 3, ' '), std::nullopt},
        {"101 valid schedules", fileOf(tooMany), FileErrorCode::fileReadCorruptFile},
        {"one title of 81 characters", fileOf({good, longTitle}),
         FileErrorCode::fileReadCorruptFile},
        {"one id twice", fileOf({good, good}), FileErrorCode::fileReadCorruptFile},
        {"an object", QJsonDocument(good).toJson(), std::nullopt, true},
        {"a schedule without request", fileOf({noRequest}), std::nullopt, true},
        {"not JSON", "[{", std::nullopt, true},
        {"an unknown escape in a title",
         fileOf({good}).replace("\"title\": \"", "\"title\": \"\\q"), std::nullopt, true},
        {"an extra key", fileOf({extraKey}), std::nullopt},
    };
    for (const Case& c : cases) {
        test::putFileContent(store.file(), c.content);
        if (c.decoderError) {
            EXPECT_THROW(store.load(), JsonDecodeError) << c.what;
        } else {
            EXPECT_EQ(refusal([&] { store.load(); }), c.refusal) << c.what;
        }
        // Every case, refused or loaded, leaves the file's bytes untouched.
        EXPECT_EQ(test::fileContent(store.file()), c.content) << c.what;
    }
}

// Save checks the list before writing anything.
TEST_F(ScheduleStoreTest, SaveRefusesWhatLoadWouldRefuseAndKeepsTheOldFile) {
    const ScheduleStore store = storeWith(makeSchedules(2));
    const QByteArray before = test::fileContent(store.file());

    QList<WeeklySchedule> invalid = makeSchedules(2);
    invalid[1].minute = 60;
    QList<WeeklySchedule> repeatedId = makeSchedules(2);
    repeatedId[1].id = repeatedId[0].id;
    // One schedule whose purifier name fills the file to exactly the load limit.
    WeeklySchedule huge = makeSchedule();
    // Clears both device names so base is the encoding's length without a device name.
    huge.deviceID = QString();
    huge.request.deviceID.reset();
    const qsizetype base = ScheduleStore::encode({huge}).size();
    // Each 'D' is one byte in JSON, so the name adds exactly kOneMiB - base bytes: were base 300,
    // the name would be 1,048,276 characters and the file 1,048,576 bytes, the size load refuses.
    huge.deviceID = QString(kOneMiB - base, QLatin1Char('D'));
    ASSERT_EQ(ScheduleStore::encode({huge}).size(), kOneMiB);

    struct Case {
        const char* what;
        QList<WeeklySchedule> list;
    };
    const Case cases[] = {
        {"101 schedules", makeSchedules(101)},
        {"an invalid schedule", invalid},
        {"a repeated id", repeatedId},
        {"an encoding of 1 MiB", {huge}},
    };
    for (const Case& c : cases) {
        // Every save refusal uses fileWriteInvalidFileName.
        EXPECT_EQ(refusal([&] { store.save(c.list); }), FileErrorCode::fileWriteInvalidFileName)
            << c.what;
        EXPECT_EQ(test::fileContent(store.file()), before) << c.what;
        // No temporary or partial file is left beside the store.
        EXPECT_EQ(QDir(folder()).entryList(QDir::Files | QDir::Hidden),
                  QStringList{"schedules.json"})
            << c.what;
    }

    // One byte less is stored, and loads again.
    huge.deviceID.chop(1);
    // One byte under the limit is stored and reads back equal.
    store.save({huge});
    EXPECT_EQ(QFileInfo(store.file()).size(), kOneMiB - 1);
    EXPECT_EQ(store.load(), QList<WeeklySchedule>{huge});
    // A full list of 100 is fine.
    store.save(makeSchedules(100));
    EXPECT_EQ(store.load().size(), 100);
}

// The list is judged before the folder is made.
TEST_F(ScheduleStoreTest, RefusedSaveCreatesNoFolder) {
    const ScheduleStore store(folder());
    EXPECT_EQ(refusal([&] { store.save(makeSchedules(101)); }),
              FileErrorCode::fileWriteInvalidFileName);
    EXPECT_FALSE(QFileInfo::exists(folder()));
}

TEST_F(ScheduleStoreTest, FileSystemErrorsPassThrough) {
    // A regular file takes the folder's path, so creating the folder fails.
    test::putFileContent(folder(), "a file where the folder should be");
    const ScheduleStore store(folder());
    EXPECT_THROW(store.save(makeSchedules(1)), std::system_error);
    // No file exists at the path, so there is nothing to read or delete.
    EXPECT_TRUE(store.load().isEmpty());
    EXPECT_NO_THROW(store.remove());

    // A folder in place of the file can be neither read nor deleted.
    const ScheduleStore blocked(scratch_.file(QStringLiteral("Blocked")));
    // The store's file path is itself made a folder.
    ASSERT_TRUE(QDir().mkpath(blocked.file()));
    EXPECT_THROW(blocked.load(), std::system_error);
    EXPECT_THROW(blocked.remove(), std::system_error);
}

} // namespace
} // namespace nimbral
