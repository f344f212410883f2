#include "core/files/store_file.h"
#include "tests/support/file_content.h"
#include "tests/support/scratch_dir.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <system_error>

namespace nimbral {
namespace {

QStringList entries(const QString& folder) {
    QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                               QDir::NoDotAndDotDot);
    names.sort();
    return names;
}

TEST(StoreFileTemporaries, AFailedReplacementLeavesNoTemporaryFile) {
    test::ScratchDir scratch;
    const StoreFile file(scratch.file(QStringLiteral("data.json")));
    ASSERT_TRUE(QDir().mkpath(file.path() + QStringLiteral("/inside")));
    EXPECT_THROW(file.write("content"), std::system_error);
    EXPECT_EQ(entries(scratch.path()), QStringList{"data.json"});
}

TEST(StoreFileTemporaries, OnlyOwnLeftoversOfThisFileAreRemoved) {
    test::ScratchDir scratch;
    const StoreFile file(scratch.file(QStringLiteral("data.json")));
    EXPECT_EQ(file.removeStaleTemporaries(), 0); // no file, nothing to do
    EXPECT_EQ(StoreFile(scratch.file(QStringLiteral("missing/data.json"))).removeStaleTemporaries(),
              0);

    file.write("saved");
    for (const char* name :
         {"data.json.a1B2c3", "data.json.ZZZZZZ", "data.json.a1B2c", "data.json.a1B2c3d",
          "data.json.a1-2c3", "other.json.a1B2c3", "data.jsonXa1B2c3"}) {
        test::putFileContent(scratch.file(QString::fromLatin1(name)), "x");
    }
    ASSERT_TRUE(QDir().mkpath(scratch.file(QStringLiteral("data.json.Folder"))));
    ASSERT_TRUE(QFile::link(scratch.file(QStringLiteral("data.json")),
                            scratch.file(QStringLiteral("data.json.LinkTo"))));

    EXPECT_EQ(file.removeStaleTemporaries(), 2);
    EXPECT_EQ(entries(scratch.path()),
              (QStringList{"data.json", "data.json.Folder", "data.json.LinkTo", "data.json.a1-2c3",
                           "data.json.a1B2c", "data.json.a1B2c3d", "data.jsonXa1B2c3",
                           "other.json.a1B2c3"}));
    EXPECT_EQ(test::fileContent(file.path()), QByteArray("saved"));
}

} // namespace
} // namespace nimbral
