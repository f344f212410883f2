/*
 * Whole-file reads, writes and mode lookups for tests; each failure is reported through GoogleTest
 * rather than thrown.
 */
#include "tests/support/file_content.h"

#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace nimbral::test {

QByteArray fileContent(const QString& path) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
}

void putFileContent(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    // ASSERT in a void function returns at once, so nothing is written after a failed open.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(file.write(bytes), bytes.size()) << path.toStdString();
}

int fileMode(const QString& path) {
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) {
        ADD_FAILURE() << "nothing at " << path.toStdString();
        return -1;
    }
    // Drops the file-type bits but keeps setuid, setgid and sticky: a regular file with mode
    // 0100600 gives 0600.
    return static_cast<int>(info.st_mode & 07777);
}

} // namespace nimbral::test
