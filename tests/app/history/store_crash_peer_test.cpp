#include "app/controller/controller.h"
#include "tests/app/controller/controller_fixture.h"
#include "tests/support/file_content.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdio>

#include <unistd.h>

namespace nimbral {
namespace {

using test::ControllerFixture;

class StoreCrashPeerTest : public ControllerFixture {
protected:
    QString historyFile() const { return dataDirectory() + QStringLiteral("/air-history.json"); }

    // Whether the writer holds a file of the data folder open other than the history file
    // itself: then it is in the middle of a save.
    bool midSave(qint64 pid) const {
        const QString folder = QFileInfo(dataDirectory()).canonicalFilePath() + QLatin1Char('/');
        const QString fds = QStringLiteral("/proc/%1/fd").arg(pid);
        for (const QString& fd : QDir(fds).entryList(QDir::Files | QDir::System)) {
            const QString target = QFile::symLinkTarget(fds + QLatin1Char('/') + fd);
            if (target.startsWith(folder) &&
                target != folder + QStringLiteral("air-history.json")) {
                return true;
            }
        }
        return false;
    }

    QStringList dataEntries() const {
        return QDir(dataDirectory())
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }
};

TEST_F(StoreCrashPeerTest, WritersKilledMidSaveLeaveOnlyAValidFileAfterTheNextStart) {
    // The complete file, as one uninterrupted save writes it.
    const QString reference = scratch.file(QStringLiteral("reference"));
    ASSERT_EQ(QProcess::execute(QStringLiteral(NIMBRAL_HISTORY_WRITER),
                                {reference, QStringLiteral("--once")}),
              0);
    const QByteArray complete = test::fileContent(reference + QStringLiteral("/air-history.json"));
    ASSERT_GT(complete.size(), 7'000'000);

    constexpr int kKills = 20;
    int killed = 0;
    while (killed < kKills) {
        QProcess writer;
        writer.start(QStringLiteral(NIMBRAL_HISTORY_WRITER), {dataDirectory()});
        ASSERT_TRUE(writer.waitForStarted());
        // Each run saves at least once before it is killed, so that the history file exists
        // and every later kill can land in the middle of a replacement.
        ASSERT_TRUE(QTest::qWaitFor([&] { return writer.canReadLine(); }, 60'000));
        QElapsedTimer waited;
        waited.start();
        while (!midSave(writer.processId())) {
            ASSERT_LT(waited.elapsed(), 60'000) << writer.readAllStandardError().constData();
            ::usleep(100);
        }
        writer.kill();
        ASSERT_TRUE(writer.waitForFinished());
        ++killed;
    }

    qint64 leftBytes = 0;
    const QStringList left = dataEntries();
    for (const QString& name : left) {
        leftBytes += QFileInfo(dataDirectory() + QLatin1Char('/') + name).size();
    }
    std::printf("after %d kills mid-save: %lld entries in the folder, %lld bytes\n", kKills,
                static_cast<long long>(left.size()), static_cast<long long>(leftBytes));

    // The user's copies and someone else's files of similar names stay; the schedules' own
    // leftovers go too.
    const QString folder = dataDirectory() + QLatin1Char('/');
    test::putFileContent(folder + QStringLiteral(".schedules.json.nimbral-tmp-Ab12Cd"), "half");
    const QStringList copies{"schedules.json.backup",   "air-history.json.241215",
                             "air-history.json.manual", "air-history.json.Ab12Cd",
                             "air-history.json.bak",    "air-history.json.Ab12Cde",
                             "notes.json.Ab12Cd"};
    for (const QString& name : copies) {
        test::putFileContent(folder + name, "copy of " + name.toUtf8());
    }
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral(".air-history.json.nimbral-tmp-Folder")));
    test::putFileContent(scratch.file(QStringLiteral("target")), "keep");
    ASSERT_TRUE(QFile::link(scratch.file(QStringLiteral("target")),
                            folder + QStringLiteral(".air-history.json.nimbral-tmp-Link01")));

    Controller& app = makeController();
    ASSERT_TRUE(app.start());

    QStringList expected = copies;
    expected << QStringLiteral("air-history.json")
             << QStringLiteral(".air-history.json.nimbral-tmp-Folder")
             << QStringLiteral(".air-history.json.nimbral-tmp-Link01");
    QStringList entries = dataEntries();
    entries.sort();
    expected.sort();
    EXPECT_EQ(entries, expected);
    for (const QString& name : copies) {
        EXPECT_EQ(test::fileContent(folder + name), "copy of " + name.toUtf8()) << qPrintable(name);
    }
    EXPECT_EQ(test::fileContent(scratch.file(QStringLiteral("target"))), QByteArray("keep"));
    // Not a sample lost: the file is one complete save.
    EXPECT_EQ(test::fileContent(historyFile()), complete);
    EXPECT_EQ(test::fileMode(historyFile()), 0600);
    EXPECT_EQ(test::fileMode(dataDirectory()), 0700);
    EXPECT_TRUE(app.history().writable());
}

} // namespace
} // namespace nimbral
