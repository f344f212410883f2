/*
 * Checks how StoreFile reads, writes and removes one file in a scratch folder, and which errors it
 * raises. A missing path, or a plain file where a parent folder should be, reads as nullopt and
 * removes without error. Reads take a byte limit that includes the exact size. Writes create
 * missing parent folders as 0700 and the file as 0600, and a write that fails at the rename leaves
 * no temporary file and throws std::system_error. codeOf turns a thrown FileError into its code,
 * so tests can compare codes directly.
 */
#include "core/files/file_error.h"
#include "core/files/store_file.h"
#include "tests/support/file_content.h"
#include "tests/support/scratch_dir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <system_error>

#include <sys/stat.h>

namespace nimbral {
namespace {

// Runs the callable and returns the code of the FileError it throws; any other exception type
// passes through. If nothing is thrown, the test is marked failed and a value-initialised code is
// returned, so the caller's comparison sees that default.
FileErrorCode codeOf(const auto& operation) {
    try {
        operation();
    } catch (const FileError& error) {
        return error.code();
    }
    ADD_FAILURE() << "no FileError thrown";
    return FileErrorCode{};
}

TEST(StoreFile, NoFileReadsAsNothingAndRemovesAsNothing) {
    test::ScratchDir scratch;
    const StoreFile file(scratch.file(QStringLiteral("missing/data.json")));
    // With nothing at the path, read returns nullopt instead of throwing.
    EXPECT_EQ(file.read(100), std::nullopt);
    EXPECT_NO_THROW(file.remove());
    // remove must not create the missing parent folder.
    EXPECT_FALSE(QFileInfo::exists(scratch.file(QStringLiteral("missing"))));
}

TEST(StoreFile, AFileInPlaceOfTheFolderMeansNoFile) {
    // Nothing exists at the path when a folder on the way is a plain file.
    test::ScratchDir scratch;
    test::putFileContent(scratch.file(QStringLiteral("plain")), "x");
    const StoreFile file(scratch.file(QStringLiteral("plain/data.json")));
    // Opening a path below a plain file fails at the OS with not-a-directory, yet StoreFile
    // reports it like a missing file.
    EXPECT_EQ(file.read(100), std::nullopt);
    EXPECT_NO_THROW(file.remove());
    // The plain file standing in for the folder is left untouched.
    EXPECT_EQ(test::fileContent(scratch.file(QStringLiteral("plain"))), QByteArray("x"));
}

TEST(StoreFile, SizeLimitIsInclusive) {
    test::ScratchDir scratch;
    const StoreFile file(scratch.file(QStringLiteral("data.json")));
    test::putFileContent(file.path(), QByteArray(1000, 'x'));
    EXPECT_EQ(file.read(1000), QByteArray(1000, 'x'));
    // A limit of 1000 accepts the 1000-byte file, but a limit of 999 is one byte short and throws
    // fileReadTooLarge.
    EXPECT_EQ(codeOf([&] { file.read(999); }), FileErrorCode::fileReadTooLarge);
    EXPECT_EQ(FileError(FileErrorCode::fileReadTooLarge).code(), FileErrorCode::fileReadTooLarge);
    // Pins the enumerator's numeric value, so renumbering the codes fails here.
    EXPECT_EQ(static_cast<int>(FileErrorCode::fileReadTooLarge), 263);
}

TEST(StoreFile, WriteCreatesOwnerOnlyFoldersAndFile) {
    test::ScratchDir scratch;
    ::chmod(QFile::encodeName(scratch.path()).constData(), 0755);
    const QString folder = scratch.file(QStringLiteral("a/b"));
    const StoreFile file(folder + QStringLiteral("/data.json"));
    file.write("first");
    EXPECT_EQ(test::fileContent(file.path()), QByteArray("first"));
    EXPECT_EQ(test::fileMode(file.path()), 0600);
    EXPECT_EQ(test::fileMode(folder), 0700);
    EXPECT_EQ(test::fileMode(scratch.file(QStringLiteral("a"))), 0700);
    EXPECT_EQ(test::fileMode(scratch.path()), 0755); // an existing folder keeps its mode

    // Replacing a file that someone opened up to others puts it back to owner-only.
    ::chmod(QFile::encodeName(file.path()).constData(), 0644);
    file.write("second");
    EXPECT_EQ(test::fileContent(file.path()), QByteArray("second"));
    EXPECT_EQ(test::fileMode(file.path()), 0600);
    // Only data.json remains, so the replace left no temporary file behind; QDir::Hidden makes
    // dot-named files count too.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{"data.json"});

    file.remove();
    EXPECT_FALSE(QFileInfo::exists(file.path()));
    // remove deletes only the file, not the folders that write created.
    EXPECT_TRUE(QFileInfo(folder).isDir());
}

TEST(StoreFile, FailedWriteLeavesNoTraceAndReportsTheSystemError) {
    test::ScratchDir scratch;
    // A folder in place of the file: the rename fails after the temporary file is written.
    const StoreFile file(scratch.file(QStringLiteral("data.json")));
    // data.json is made a non-empty folder, so renaming a file over it fails.
    ASSERT_TRUE(QDir(scratch.path()).mkdir(QStringLiteral("data.json")));
    test::putFileContent(scratch.file(QStringLiteral("data.json/keep")), "old");
    EXPECT_THROW(file.write("new"), std::system_error);
    EXPECT_EQ(test::fileContent(scratch.file(QStringLiteral("data.json/keep"))), QByteArray("old"));
    // The scratch folder still holds only data.json, so the temporary file was cleaned up after
    // the failure.
    EXPECT_EQ(
        QDir(scratch.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        QStringList{"data.json"});
    // A folder at the path is an error, not "nothing there", so read throws instead of returning
    // nullopt.
    EXPECT_THROW(file.read(100), std::system_error);
    EXPECT_THROW(file.remove(), std::system_error);

    // A file where a folder is needed.
    test::putFileContent(scratch.file(QStringLiteral("plain")), "x");
    // write would have to create plain/sub below a plain file.
    const StoreFile nested(scratch.file(QStringLiteral("plain/sub/data.json")));
    try {
        nested.write("new");
        ADD_FAILURE() << "write succeeded";
    } catch (const std::system_error& error) {
        // The std::error_code is compared with std::errc through its portable error condition.
        EXPECT_EQ(error.code(), std::errc::not_a_directory);
    }
}

TEST(StoreFile, FifoAtThePathDoesNotHangTheReader) {
    test::ScratchDir scratch;
    const StoreFile file(scratch.file(QStringLiteral("data.json")));
    // Reading a FIFO with no writer could wait forever; the expected empty result shows read
    // returns without waiting.
    ASSERT_EQ(::mkfifo(QFile::encodeName(file.path()).constData(), 0600), 0);
    EXPECT_EQ(file.read(100), QByteArray());
}

} // namespace
} // namespace nimbral
