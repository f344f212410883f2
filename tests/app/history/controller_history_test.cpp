/*
 * Tests for how the controller keeps a purifier's air history on disk and exports it.
 * `RestartableController` lets a test stop a controller and `make()` a new one over the same data
 * directory, which checks what a restart reloads. `report` delivers one sensor message and
 * renders. Saves run in the background, so tests wait with `saved()` or `waitForIdle()` before
 * looking at the file. Because every save replaces the file, tests compare inodes to tell whether
 * anything was written. The export tests drive the save dialog the main window opens and check the
 * CSV written.
 */
#include "tests/app/presets/restartable_controller.h"

#include "app/controller/controller_texts.h"
#include "core/history/air_history_csv.h"
#include "tests/app/dashboard/frame_screenshots.h"
#include "tests/app/devices/device_manager_fixture.h"
#include "tests/app/settings/scoped_env.h"
#include "tests/core/air_history_fixtures.h"
#include "tests/support/file_content.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMainWindow>
#include <QTest>

#include <gtest/gtest.h>

#include <tuple>

#include <sys/stat.h>
#include <unistd.h>

namespace nimbral {
namespace {

// The history is keyed by this serial, so the reload checks look it up by the same value.
const QString kHistorySerial = QStringLiteral("NK6-EU-AAA0001A");

class ControllerHistoryTest : public test::RestartableController {
protected:
    // This builds a controller and pairs and selects one purifier, so a later report reaches that
    // purifier's history.
    Controller& live() {
        make();
        pairAndSelect({test::purifier(kHistorySerial)}, kHistorySerial);
        return *controller;
    }
    // The purifier reports its sensors now; the controller renders.
    void report(const char* pm25) {
        // The message goes through the most recent transport for the serial. The update afterwards
        // renders it, which is what records and saves a sample.
        services->latest(kHistorySerial)
            ->transport->deliver(
                QJsonObject{{"msg", "ENVIRONMENTAL-CURRENT-SENSOR-DATA"},
                            {"data", QJsonObject{{"p25r", pm25}, {"hact", "0041"}}}});
        controller->update();
    }
    // The history file's identity: every save replaces the file, so a new save is a new inode.
    ino_t inode() const {
        struct stat info {};
        return ::stat(QFile::encodeName(historyFile()).constData(), &info) == 0 ? info.st_ino : 0;
    }
    bool saved() {
        // Saving finishes off the test's call path, so this polls for up to ten seconds for a
        // completed save.
        return QTest::qWaitFor([&] { return controller->history().saved().has_value(); }, 10'000);
    }
};

TEST_F(ControllerHistoryTest, QuittingRightAfterANewReadingKeepsItForTheNextStart) {
    live();
    report("0012");
    ASSERT_TRUE(saved());
    // A further 61 seconds puts the second reading more than a minute after the first, so it
    // becomes its own sample.
    time.clock.advance(61.0);
    report("0020");
    controller->stop(); // right away: the stop saves and waits
    // The new controller loads from disk, so both samples must have reached the file before `stop`
    // returned.
    make();
    const AirHistory history = controller->history().histories().value(kHistorySerial);
    ASSERT_EQ(history.samples().size(), 2u);
    EXPECT_EQ(history.samples().back().values().value(AirMetric::pm25), 20.0);
}

TEST_F(ControllerHistoryTest, RendersWithoutANewReadingWriteNothing) {
    live();
    report("0012");
    ASSERT_TRUE(saved());
    controller->history().waitForIdle();
    const ino_t first = inode();
    ASSERT_NE(first, 0u);
    for (int i = 0; i < 5; ++i) {
        time.clock.advance(10.0); // under a minute since the sample: nothing new is recorded
        report("0013");
    }
    controller->history().waitForIdle();
    // Five steps of 10 seconds add up to 50 seconds, still under the minute, so no sample was
    // recorded and the file kept its inode.
    EXPECT_EQ(inode(), first);

    // Clearing writes an empty JSON object and also empties the dashboard's samples.
    controller->clearHistory();
    controller->history().waitForIdle();
    EXPECT_EQ(test::fileContent(historyFile()), "{}");
    EXPECT_TRUE(controller->dashboard().samples().empty());
}

TEST_F(ControllerHistoryTest, AStartAndAQuitThatRecordNothingLeaveTheFileUntouched) {
    // The file as an earlier run left it, a purifier no longer paired among its histories.
    const double now = time.clock.wallNow();
    // The store is written directly to stand for an earlier run. It includes a serial that is not
    // paired now, whose history must survive untouched.
    AirHistoryStore(dataDirectory())
        .save({{kHistorySerial, test::historyOf({{now - 600.0, {{AirMetric::pm25, 7}}},
                                                 {now - 300.0, {{AirMetric::pm25, 9}}}})},
               {QStringLiteral("NK6-EU-BBB0002B"),
                test::historyOf({{now - 7200.0, {{AirMetric::humidity, 40}}}})}});
    // The tuple holds the inode, the modification time to the nanosecond, and the content, so any
    // rewrite shows even when the bytes come out the same.
    const auto identity = [&] {
        struct stat info {};
        EXPECT_EQ(::stat(QFile::encodeName(historyFile()).constData(), &info), 0);
        return std::tuple(info.st_ino, info.st_mtim.tv_sec, info.st_mtim.tv_nsec,
                          test::fileContent(historyFile()));
    };
    const auto before = identity();

    live(); // paired, connected and shown, but no reading comes
    // The dashboard shows only the paired purifier's two samples.
    ASSERT_EQ(controller->dashboard().samples().size(), 2u);
    controller->stop();
    // Neither starting nor stopping rewrites the file when nothing new was recorded.
    EXPECT_EQ(identity(), before);
}

TEST_F(ControllerHistoryTest, AFailedSaveIsToldAndRetriedHalfAMinuteLater) {
    ASSERT_TRUE(QDir().mkpath(dir.file(QStringLiteral("data"))));
    // A plain file where the data directory belongs makes the first save fail.
    test::putFileContent(dataDirectory(), "in the way");
    live();
    report("0012");
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return controller->dashboard().feedback() == controller_texts::historyNotSaved(); },
        10'000));
    // Removing the file lets the retry succeed; the failure is expected to be remembered only as a
    // time to wait.
    ASSERT_TRUE(QFile::remove(dataDirectory()));

    time.clock.advance(20.0); // too soon to try again
    report("0013");
    controller->history().waitForIdle();
    EXPECT_FALSE(QFileInfo::exists(historyFile()));
    // The 20 and 11 second steps total 31 seconds since the failure, which passes the half minute,
    // so this render retries.
    time.clock.advance(11.0);
    report("0013");
    EXPECT_TRUE(saved());
    // The reload holds the one paired purifier's history.
    EXPECT_EQ(AirHistoryStore(dataDirectory()).load(time.clock.wallNow()).size(), 1);
}

TEST_F(ControllerHistoryTest, AnUnreadableFileIsKeptUntilTheHistoryIsCleared) {
    ASSERT_TRUE(QDir().mkpath(dataDirectory()));
    struct Case {
        const char* name;
        QByteArray text;
        bool sparse;
    };
    // The oversize case writes no content and instead extends the file to one byte past
    // `kMaximumBytes`.
    const Case cases[] = {{"corrupt", "{\"A\":{\"samples\":[", false},
                          {"over 16 MiB", QByteArray(), true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Resetting drops the previous case's controller, so `make()` reads this case's file
        // afresh.
        controller.reset();
        test::putFileContent(historyFile(), c.text);
        if (c.sparse) {
            // `truncate` grows the file as a sparse file, so going over the limit costs no real
            // disk space.
            ASSERT_EQ(::truncate(QFile::encodeName(historyFile()).constData(),
                                 AirHistoryStore::kMaximumBytes + 1),
                      0);
        }
        const ino_t before = inode();
        Controller& ctl = make();
        EXPECT_FALSE(ctl.history().writable());
        EXPECT_EQ(ctl.dashboard().feedback(), controller_texts::historyUnreadable());
        pairAndSelect({test::purifier(kHistorySerial)}, kHistorySerial);
        report("0012");
        EXPECT_EQ(ctl.dashboard().samples().size(), 1u); // kept in memory
        ctl.stop();
        // The unreadable file is left in place: stopping does not replace it, even with a new
        // sample held in memory.
        EXPECT_EQ(inode(), before);

        // Clearing is the one way past an unreadable file. It writes a fresh empty store and makes
        // the history writable again.
        ctl.clearHistory();
        ctl.history().waitForIdle();
        EXPECT_TRUE(ctl.history().writable());
        EXPECT_EQ(test::fileContent(historyFile()), "{}");
    }
}

class ControllerExportGuiTest : public ControllerHistoryTest {
protected:
    // The file holds two samples half a second under and exactly at fixed wall times, so the CSV
    // text is the same on each run.
    void SetUp() override {
        // The purifier's history as an earlier run saved it.
        ASSERT_TRUE(QDir().mkpath(dataDirectory()));
        test::putFileContent(
            historyFile(),
            AirHistoryStore::encode(
                {{kHistorySerial,
                  test::historyOf(
                      {{1'799'999'000.5, {{AirMetric::pm25, 7}}},
                       {1'800'000'000.0, {{AirMetric::humidity, 38.5}, {AirMetric::pm25, 8}}}})}}));
        live();
        ASSERT_EQ(controller->dashboard().samples().size(), 2u);
        controller->buildWindow();
        controller->mainWindow()->show();
    }
    // This returns null when no save dialog is a child of the main window.
    QFileDialog* dialog() { return controller->mainWindow()->findChild<QFileDialog*>(); }
};

TEST_F(ControllerExportGuiTest, WritesTheCsvWhereTheUserChose) {
    controller->exportHistory();
    QFileDialog* panel = dialog();
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->windowModality(), Qt::WindowModal);
    EXPECT_EQ(panel->acceptMode(), QFileDialog::AcceptSave);
    EXPECT_EQ(panel->defaultSuffix(), QStringLiteral("csv"));
    EXPECT_EQ(panel->nameFilters(), QStringList{QStringLiteral("CSV files (*.csv)")});
    // A short name for the title bar; the message in a line of its own above the chooser.
    EXPECT_EQ(panel->windowTitle(), QStringLiteral("Export Air History"));
    const auto* message = panel->findChild<QLabel*>(QStringLiteral("exportMessage"));
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->text(), controller_texts::exportMessage());
    EXPECT_TRUE(message->isVisible());
    test::saveScreenshot(*panel, QStringLiteral("export-dialog"));
    // The chooser starts on a default file name, and overwrite confirmation is left on.
    EXPECT_TRUE(panel->selectedFiles().value(0).endsWith(QStringLiteral("/Nimbral-readings.csv")));
    EXPECT_FALSE(panel->testOption(QFileDialog::DontConfirmOverwrite));

    const QString target = dir.file(QStringLiteral("Readings.csv"));
    panel->selectFile(target);
    // The dialog is accepted in code, as the Save button would accept it.
    static_cast<QDialog*>(panel)->accept(); // the Save button's path
    EXPECT_EQ(controller->dashboard().feedback(), controller_texts::historyExported());
    // One row per sample, with timestamps in UTC at millisecond precision (the .5 seconds shows as
    // .500). Metrics have one decimal, and absent metrics are left as empty fields. Lines end in
    // CRLF.
    EXPECT_EQ(test::fileContent(target),
              "timestamp_utc,pm25_ug_m3,pm10_ug_m3,temperature_celsius,humidity_percent,"
              "voc_index,no2_index,formaldehyde_mg_m3\r\n"
              "2027-01-15T07:43:20.500Z,7.0,,,,,,\r\n"
              "2027-01-15T08:00:00.000Z,8.0,,,38.5,,,\r\n");
}

TEST_F(ControllerExportGuiTest, CancelChangesNothingAndAFolderInTheWayFails) {
    ASSERT_EQ(controller->dashboard().feedback(), std::nullopt);
    controller->exportHistory();
    ASSERT_NE(dialog(), nullptr);
    // Rejecting leaves the feedback unset.
    dialog()->reject();
    EXPECT_FALSE(controller->dashboard().feedback());
    // Deleting the deferred-deleted dialog shows that it was scheduled for deletion when it
    // closed.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(dialog(), nullptr);

    // A plain file named "plain" stands where the path needs a folder, so writing the CSV fails
    // and the failure is shown as feedback.
    test::putFileContent(dir.file(QStringLiteral("plain")), "a file");
    controller->exportHistory();
    ASSERT_NE(dialog(), nullptr);
    dialog()->selectFile(dir.file(QStringLiteral("plain/Readings.csv")));
    static_cast<QDialog*>(dialog())->accept();
    EXPECT_EQ(controller->dashboard().feedback(), controller_texts::exportFailed());
}

TEST_F(ControllerExportGuiTest, TheChooserOpensInTheDocumentsFolderElseAtHome) {
    const QString home = dir.file(QStringLiteral("home"));
    ASSERT_TRUE(QDir().mkpath(home));
    // HOME points at a scratch folder so the starting directory is predictable.
    test::ScopedEnv homeVariable{"HOME", QFile::encodeName(home)};
    for (const bool documents : {false, true}) {
        SCOPED_TRACE(documents ? "with Documents" : "without Documents");
        if (documents) {
            ASSERT_TRUE(QDir().mkpath(home + QStringLiteral("/Documents")));
        }
        controller->exportHistory();
        ASSERT_NE(dialog(), nullptr);
        EXPECT_EQ(dialog()->directory().absolutePath(),
                  documents ? home + QStringLiteral("/Documents") : home);
        dialog()->reject();
        // The dialog is deleted before the next round, so `dialog()` finds only the new one.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST_F(ControllerExportGuiTest, NoSamplesNoDialog) {
    // With no samples, exporting opens no dialog at all.
    controller->clearHistory();
    ASSERT_TRUE(controller->dashboard().samples().empty());
    controller->exportHistory();
    EXPECT_EQ(dialog(), nullptr);
}

} // namespace
} // namespace nimbral
