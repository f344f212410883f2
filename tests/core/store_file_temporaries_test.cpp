/*
 * Checks StoreFile's temporary files. A write that cannot replace its target leaves no temporary
 * behind. removeStaleTemporaries deletes regular files named "." + file name + ".nimbral-tmp-" +
 * six letters or digits, and returns how many it removed. Folders, symbolic links, near-miss names
 * and other files' temporaries stay. So does a temporary that an open handle still holds an
 * exclusive flock on.
 */
#include "core/files/store_file.h"
#include "tests/support/file_content.h"
#include "tests/support/scratch_dir.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <system_error>

#include <sys/file.h>

namespace nimbral {
namespace {

// Sorted so comparisons don't depend on directory order; hidden and system entries are included so
// leftovers show.
QStringList entries(const QString& folder) {
    QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                               QDir::NoDotAndDotDot);
    names.sort();
    return names;
}

TEST(StoreFileTemporaries, AFailedReplacementLeavesNoTemporaryFile) {
    test::ScratchDir scratch;
    const StoreFile file(scratch.file(QStringLiteral("data.json")));
    // A non-empty folder at the target path makes the final replacement fail.
    ASSERT_TRUE(QDir().mkpath(file.path() + QStringLiteral("/inside")));
    EXPECT_THROW(file.write("content"), std::system_error);
    EXPECT_EQ(entries(scratch.path()), QStringList{"data.json"});
}

TEST(StoreFileTemporaries, OnlyOwnLeftoversOfThisFileAreRemoved) {
    test::ScratchDir scratch;
    const StoreFile file(scratch.file(QStringLiteral("data.json")));
    // A missing file, or even a missing folder, gives 0 rather than an error.
    EXPECT_EQ(file.removeStaleTemporaries(), 0); // no file, nothing to do
    EXPECT_EQ(StoreFile(scratch.file(QStringLiteral("missing/data.json"))).removeStaleTemporaries(),
              0);

    file.write("saved");
    const QStringList leftovers{".data.json.nimbral-tmp-a1B2c3", ".data.json.nimbral-tmp-ZZZZZZ"};
    // The user's own copies, named as people name them, and names that only come close.
    const QStringList others{"data.json.backup",
                             "data.json.241215",
                             "data.json.manual",
                             "data.json.a1B2c3",
                             "data.json.nimbral-tmp-a1B2c3",
                             ".data.json.nimbral-tmp-a1B2c",
                             ".data.json.nimbral-tmp-a1B2c3d",
                             ".data.json.nimbral-tmp-a1-2c3",
                             ".data.jsonXnimbral-tmp-a1B2c3",
                             ".other.json.nimbral-tmp-a1B2c3"};
    for (const QString& name : leftovers + others) {
        test::putFileContent(scratch.file(name), "copy of " + name.toUtf8());
    }
    // A folder and a symbolic link with matching names are not regular files, so both are kept.
    ASSERT_TRUE(QDir().mkpath(scratch.file(QStringLiteral(".data.json.nimbral-tmp-Folder"))));
    ASSERT_TRUE(QFile::link(scratch.file(QStringLiteral("data.json")),
                            scratch.file(QStringLiteral(".data.json.nimbral-tmp-LinkTo"))));

    // Only the two regular files with a fully matching name go.
    EXPECT_EQ(file.removeStaleTemporaries(), 2);
    QStringList kept = others;
    kept << "data.json"
         << ".data.json.nimbral-tmp-Folder"
         << ".data.json.nimbral-tmp-LinkTo";
    kept.sort();
    EXPECT_EQ(entries(scratch.path()), kept);
    for (const QString& name : others) {
        EXPECT_EQ(test::fileContent(scratch.file(name)), "copy of " + name.toUtf8())
            << qPrintable(name);
    }
    EXPECT_EQ(test::fileContent(file.path()), QByteArray("saved"));
}

// Another copy of the app sharing the data folder may be writing while this one starts: a
// temporary file its writer still holds is not removed.
TEST(StoreFileTemporaries, ATemporaryItsWriterStillHoldsIsKept) {
    test::ScratchDir scratch;
    const StoreFile file(scratch.file(QStringLiteral("data.json")));
    const QString temporary = scratch.file(QStringLiteral(".data.json.nimbral-tmp-Wr1tng"));
    test::putFileContent(temporary, "half");
    QFile writer(temporary);
    ASSERT_TRUE(writer.open(QIODevice::ReadWrite));
    // Exclusive and non-blocking, as a writer in another process would hold it; 0 means the lock
    // was taken.
    ASSERT_EQ(::flock(writer.handle(), LOCK_EX | LOCK_NB), 0);

    EXPECT_EQ(file.removeStaleTemporaries(), 0);
    EXPECT_EQ(test::fileContent(temporary), QByteArray("half"));

    writer.close(); // its process ended
    // Closing the handle releases the lock, so the same file now counts as stale.
    EXPECT_EQ(file.removeStaleTemporaries(), 1);
    EXPECT_FALSE(QFile::exists(temporary));
}

} // namespace
} // namespace nimbral
