/*
 * Tests AutostartEntry against the desktop autostart rules. entryText builds the entry bytes for a
 * program path or refuses it, and execProgram reads the first argument of an Exec value back.
 * folder and filePath place the entry under XDG_CONFIG_HOME or HOME, while enabled and
 * setRegistered read, write and remove that file. The fixture sets XDG_CONFIG_HOME through a
 * ScopedEnv so that every read and write lands in a scratch folder. The last test hands the
 * written entry to gio launch to check that a real launcher runs the quoted path.
 */
#include "app/coordinator/autostart/autostart_entry.h"

#include "tests/app/settings/scoped_env.h"
#include "tests/support/file_content.h"
#include "tests/support/scratch_dir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <gtest/gtest.h>

#include <optional>

namespace nimbral {
namespace {

using test::fileContent;
using test::putFileContent;
using test::ScopedEnv;
using test::ScratchDir;

// An autostart folder of the test's own: XDG_CONFIG_HOME points into a scratch folder.
class AutostartEntryFileTest : public ::testing::Test {
protected:
    // The path is not created here. putEntry or the code under test creates it when needed, and
    // AnUnwritablePathFailsBeforeTouchingTheDisk relies on it starting out absent.
    QString configHome() const { return scratch_.file(QStringLiteral("config")); }
    QString entryPath() const {
        // This is the fixed file name the tests expect inside the autostart folder.
        // FolderFollowsTheBaseDirectoryRules checks the same name through filePath.
        return configHome() + QStringLiteral("/autostart/fr.tessory.nimbral.desktop");
    }
    // The folder is made first because putFileContent is given only the file path. A failed
    // ASSERT_TRUE in this void helper returns from the helper only, not from the calling test.
    void putEntry(const QByteArray& bytes) const {
        ASSERT_TRUE(QDir().mkpath(configHome() + QStringLiteral("/autostart")));
        putFileContent(entryPath(), bytes);
    }

    // config_ is initialised from configHome(), which reads scratch_, so scratch_ must stay
    // declared first to be constructed first.
    ScratchDir scratch_;
    ScopedEnv config_{"XDG_CONFIG_HOME", QFile::encodeName(configHome())};
};

// Each case gives a program path and the exact Exec line entryText must produce. The Exec value is
// then fed back to execProgram, so writing and reading are checked as inverses of each other.
TEST(AutostartEntryTest, ExecLineQuotesThePathAsOneArgument) {
    struct Case {
        QString program;
        QByteArray exec;
    };
    // For /a$HOME/nimbral the argument quoting gives /a\$HOME/nimbral, and the string-value escape
    // then doubles that backslash, which gives the \\$ in the expected line. A single quote needs
    // neither step.
    const Case cases[] = {
        {QStringLiteral("/usr/bin/nimbral"), R"(Exec="/usr/bin/nimbral")"},
        {QStringLiteral("/opt/my apps/nimbral"), R"(Exec="/opt/my apps/nimbral")"},
        // Each of " ` $ \ takes a backslash inside the quotes, and then every backslash is
        // doubled by the string-value escape.
        {QStringLiteral("/a\"b/nimbral"), R"(Exec="/a\\"b/nimbral")"},
        {QStringLiteral("/a$HOME/nimbral"), R"(Exec="/a\\$HOME/nimbral")"},
        {QStringLiteral("/a`id`/nimbral"), R"(Exec="/a\\`id\\`/nimbral")"},
        {QStringLiteral("/a\\b/nimbral"), R"(Exec="/a\\\\b/nimbral")"},
        {QStringLiteral("/it's/nimbral"), R"(Exec="/it's/nimbral")"},
        {QStringLiteral("/Grüße/nimbral"), "Exec=\"/Gr\xc3\xbc\xc3\x9f"
                                           "e/nimbral\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program.toStdString());
        const std::optional<QByteArray> text = AutostartEntry::entryText(c.program);
        // entryText returns nullopt for a path it refuses, and ASSERT_TRUE ends the test before
        // *text would be read.
        ASSERT_TRUE(text);
        EXPECT_EQ(*text,
                  QByteArray("[Desktop Entry]\nType=Application\nName=Nimbral\n") + c.exec + '\n');
        // Reading the Exec value back gives the same program.
        const QString exec = QString::fromUtf8(c.exec.mid(5));
        EXPECT_EQ(AutostartEntry::execProgram(exec), c.program);
    }
}

// Each path here must make entryText return nullopt. The list holds empty and relative paths, a %
// that would begin a field code, and control characters. A newline would end the Exec line and
// start a new key, and tab, carriage return and DEL are refused too.
TEST(AutostartEntryTest, PathsASessionWouldNotStartAreRefused) {
    const QString refused[] = {
        QString(),
        QStringLiteral("nimbral"),
        QStringLiteral("bin/nimbral"),
        QStringLiteral("/opt/100%/nimbral"),
        QStringLiteral("/opt/a\nExec=/bin/evil"),
        QStringLiteral("/opt/a\tb/nimbral"),
        QStringLiteral("/opt/a\rb/nimbral"),
        QStringLiteral("/opt/a") + QChar(0x7f) + QStringLiteral("/nimbral"),
    };
    for (const QString& program : refused) {
        SCOPED_TRACE(program.toStdString());
        EXPECT_FALSE(AutostartEntry::entryText(program));
    }
}

TEST(AutostartEntryTest, ExecValuesAreReadAsTheDesktopRulesSay) {
    struct Case {
        const char* value;
        std::optional<QString> program;
    };
    const Case cases[] = {
        {"/usr/bin/nimbral", QStringLiteral("/usr/bin/nimbral")},
        {"/usr/bin/nimbral --hidden", QStringLiteral("/usr/bin/nimbral")},
        {R"("/usr/bin/nimbral" --hidden)", QStringLiteral("/usr/bin/nimbral")},
        {R"(\s"/opt/a b/nimbral")", QStringLiteral("/opt/a b/nimbral")},
        {R"("/opt/a b/nimbral)", std::nullopt},  // unclosed quote
        {R"("/opt/a\b")", std::nullopt},         // single backslash: bad string escape
        {R"("/opt/a\\b")", std::nullopt},        // \b is no argument escape
        {R"("/opt/a"b)", std::nullopt},          // text glued to the quote
        {R"(/opt/a\\$b/nimbral)", std::nullopt}, // reserved character unquoted
        {"/opt/100%/nimbral", std::nullopt},     // field code unquoted
        {R"(/opt/nimbral\)", std::nullopt},      // trailing backslash
        {"", std::nullopt},
        {"   ", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(AutostartEntry::execProgram(QString::fromUtf8(c.value)), c.program);
    }
}

// One AutostartEntry is reused while putEntry overwrites the file for each case, so enabled() must
// reread the file on every call.
TEST_F(AutostartEntryFileTest, EnabledOnlyForAnEntryThatStartsThisProgram) {
    const AutostartEntry entry(QStringLiteral("/opt/nimbral/nimbral"));
    EXPECT_FALSE(entry.enabled()) << "no file";

    struct Case {
        const char* name;
        QByteArray content;
        bool enabled;
    };
    // head stops before Exec, so each case appends its own Exec line, something else, or nothing.
    const QByteArray head = "[Desktop Entry]\nType=Application\nName=Nimbral\n";
    // An entry counts as enabled only when its [Desktop Entry] group has an Exec whose first
    // argument equals the program exactly. Neither Hidden=true nor X-GNOME-Autostart-enabled=false
    // may be set in that group. Keys in other groups are ignored either way, as the later-group
    // and Exec-outside cases show.
    const Case cases[] = {
        {"written by the app", *AutostartEntry::entryText(entry.program()), true},
        {"unquoted with arguments", head + "Exec=/opt/nimbral/nimbral --x\n", true},
        {"spaces around the equals sign", head + "Exec = /opt/nimbral/nimbral\n", true},
        {"comments and a later group",
         "# mine\n" + head + "Exec=/opt/nimbral/nimbral\n[Desktop Action x]\nHidden=true\n", true},
        {"hidden", head + "Exec=/opt/nimbral/nimbral\nHidden=true\n", false},
        {"not hidden", head + "Exec=/opt/nimbral/nimbral\nHidden=false\n", true},
        {"switched off in GNOME",
         head + "Exec=/opt/nimbral/nimbral\nX-GNOME-Autostart-enabled=false\n", false},
        {"switched on in GNOME",
         head + "Exec=/opt/nimbral/nimbral\nX-GNOME-Autostart-enabled=true\n", true},
        {"another copy of the program", head + "Exec=/usr/bin/nimbral\n", false},
        {"a program whose path starts like ours", head + "Exec=/opt/nimbral/nimbral2\n", false},
        {"no Exec", head, false},
        {"malformed Exec", head + "Exec=\"/opt/nimbral/nimbral\n", false},
        {"Exec outside the main group",
         "[Other]\nExec=/opt/nimbral/nimbral\n[Desktop Entry]\nType=Application\n", false},
        {"no main group", "Exec=/opt/nimbral/nimbral\n", false},
        {"empty file", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        putEntry(c.content);
        EXPECT_EQ(entry.enabled(), c.enabled);
    }
}

// The program path contains a space, a double quote and a dollar sign, so the written Exec line
// goes through the same quoting as the table test.
TEST_F(AutostartEntryFileTest, RegisteringWritesTheEntryAndUnregisteringRemovesIt) {
    const QString program = scratch_.file(QStringLiteral("a b\"$c/nimbral"));
    const AutostartEntry entry(program);

    entry.setRegistered(true);
    // In the file, the quote and the dollar sign are each preceded by two backslashes. One
    // backslash comes from argument quoting and its double from the string escape.
    EXPECT_EQ(fileContent(entryPath()), "[Desktop Entry]\nType=Application\nName=Nimbral\nExec=\"" +
                                            QFile::encodeName(scratch_.path()) +
                                            "/a b\\\\\"\\\\$c/nimbral\"\n");
    EXPECT_TRUE(entry.enabled());
    // Counting every entry, hidden ones included, checks that writing leaves no temporary or
    // backup file beside the entry.
    EXPECT_EQ(QDir(configHome() + QStringLiteral("/autostart"))
                  .entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden)
                  .size(),
              1)
        << "nothing but the entry";

    // Registering again replaces a copy that the user switched off.
    putEntry(*AutostartEntry::entryText(program) + "Hidden=true\n");
    EXPECT_FALSE(entry.enabled());
    // setRegistered(true) overwrites the existing file even though one is already there, so the
    // Hidden key disappears.
    entry.setRegistered(true);
    EXPECT_TRUE(entry.enabled());

    // Unregistering deletes the file. A second unregister with nothing left to delete must not
    // throw.
    entry.setRegistered(false);
    EXPECT_FALSE(QFileInfo::exists(entryPath()));
    EXPECT_FALSE(entry.enabled());
    EXPECT_NO_THROW(entry.setRegistered(false)) << "a missing entry is already off";
}

TEST_F(AutostartEntryFileTest, AnUnusableFolderFailsWithoutLeavingAFile) {
    // A plain file where the folder should be stops even root, which ignores permissions.
    ASSERT_TRUE(QDir().mkpath(configHome()));
    putFileContent(configHome() + QStringLiteral("/autostart"), "not a folder");
    const AutostartEntry entry(QStringLiteral("/opt/nimbral/nimbral"));

    // Registering must throw AutostartError rather than replace the plain file. The checks below
    // confirm the file's content is unchanged and nothing new appeared beside it.
    EXPECT_THROW(entry.setRegistered(true), AutostartError);
    EXPECT_FALSE(entry.enabled());
    EXPECT_EQ(fileContent(configHome() + QStringLiteral("/autostart")), "not a folder");
    EXPECT_EQ(QDir(configHome()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden),
              QStringList{QStringLiteral("autostart")});
    // With a plain file at the folder path, removal finds no entry and succeeds quietly. In the
    // folder-in-place test below, something occupies the entry path itself instead.
    EXPECT_NO_THROW(entry.setRegistered(false)) << "there is no entry to remove";
}

TEST_F(AutostartEntryFileTest, AnUnwritablePathFailsBeforeTouchingTheDisk) {
    // entryText refuses this path because of the %, and the test checks that the throw happens
    // before any folder is made.
    const AutostartEntry entry(QStringLiteral("/opt/100%/nimbral"));
    EXPECT_THROW(entry.setRegistered(true), AutostartError);
    // configHome itself must still not exist, so not even the config folder was created on the way
    // to the error.
    EXPECT_FALSE(QFileInfo::exists(configHome()));
}

// A folder at the entry path is not an enabled entry. Both registering and unregistering throw,
// and the folder is left where it was.
TEST_F(AutostartEntryFileTest, AFolderInPlaceOfTheEntryIsReportedOnRemoval) {
    ASSERT_TRUE(QDir().mkpath(entryPath()));
    const AutostartEntry entry(QStringLiteral("/opt/nimbral/nimbral"));
    EXPECT_FALSE(entry.enabled());
    EXPECT_THROW(entry.setRegistered(false), AutostartError);
    EXPECT_THROW(entry.setRegistered(true), AutostartError);
    EXPECT_TRUE(QFileInfo(entryPath()).isDir());
}

// XDG_CONFIG_HOME is used only when it holds an absolute path, with a trailing slash dropped.
// Unset, empty and relative values all fall back to HOME/.config.
TEST(AutostartEntryTest, FolderFollowsTheBaseDirectoryRules) {
    ScratchDir home;
    ScopedEnv homeEnv("HOME", QFile::encodeName(home.path()));
    const QString fallback = home.path() + QStringLiteral("/.config/autostart");
    struct Case {
        std::optional<QByteArray> value;
        QString folder;
    };
    const Case cases[] = {
        {QByteArray("/srv/conf"), QStringLiteral("/srv/conf/autostart")},
        {QByteArray("/srv/conf/"), QStringLiteral("/srv/conf/autostart")},
        {std::nullopt, fallback},
        {QByteArray(""), fallback},
        {QByteArray("relative/conf"), fallback},
    };
    for (const Case& c : cases) {
        // value_or gives the trace a readable label when the variable is unset.
        SCOPED_TRACE(c.value.value_or("(unset)").toStdString());
        ScopedEnv config("XDG_CONFIG_HOME", c.value);
        EXPECT_EQ(AutostartEntry::folder(), c.folder);
        // filePath is the folder plus the fixed file name, whatever program the entry was made
        // for.
        EXPECT_EQ(AutostartEntry(QStringLiteral("/x")).filePath(),
                  c.folder + QStringLiteral("/fr.tessory.nimbral.desktop"));
    }
}

// The entry as a desktop session reads it: GLib's own launcher starts the stand-in
// program, with its awkward path arriving as one argument-free command.
class AutostartEntryPeerTest : public AutostartEntryFileTest {};

TEST_F(AutostartEntryPeerTest, GioLaunchStartsTheRegisteredProgram) {
    const QString gio = QStandardPaths::findExecutable(QStringLiteral("gio"));
    // The test is skipped rather than failed where the gio command is missing.
    if (gio.isEmpty()) {
        GTEST_SKIP() << "gio (libglib2.0-bin) is not installed";
    }
    // The folder name puts quotes, a dollar sign, backticks and spaces into the program path. A
    // launcher that skipped any layer of unescaping would split the path or expand parts of it.
    const QString folder = scratch_.file(QStringLiteral("my \"apps\" $HOME `x`"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString program = folder + QStringLiteral("/stand in");
    // The script writes its argument count and $0 into a file beside itself. A count of 0 shows
    // the path arrived as one word with no arguments split off.
    putFileContent(program, "#!/bin/sh\necho \"$# $0\" > \"$(dirname \"$0\")/started\"\n");
    ASSERT_TRUE(
        QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

    AutostartEntry(program).setRegistered(true);
    QProcess launch;
    launch.start(gio, {QStringLiteral("launch"), entryPath()});
    ASSERT_TRUE(launch.waitForFinished(30000));
    ASSERT_EQ(launch.exitCode(), 0) << launch.readAllStandardError().toStdString();

    const QString started = folder + QStringLiteral("/started");
    // The started file is polled for up to 30 seconds rather than read as soon as gio has exited.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(started).size() > 0, 30000);
    // The expected text is zero arguments followed by the full path, byte for byte as encoded for
    // the file system.
    EXPECT_EQ(fileContent(started), "0 " + QFile::encodeName(program) + "\n");
}

} // namespace
} // namespace nimbral
