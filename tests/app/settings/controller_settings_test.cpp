#include "app/controller.h"
#include "app/coordinator/autostart/autostart_entry.h"
#include "app/coordinator/settings/mcp_setup_text.h"
#include "app/windows/dashboard/main_window.h"
#include "app/windows/settings/nimbral_settings.h"
#include "tests/app/settings/scoped_env.h"
#include "tests/app/spine/frame_screenshots.h"
#include "tests/support/dbus_mock.h"
#include "tests/support/file_content.h"
#include "tests/support/scratch_dir.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>

#include <gtest/gtest.h>

namespace nimbral {
namespace {

using test::ScopedEnv;
using test::ScratchDir;

// A controller with its main window but nothing started: the settings actions need no
// bridge, and their files go into the test's own configuration folder.
class ControllerSettingsGuiTest : public ::testing::Test {
protected:
    ControllerSettingsGuiTest() {
        Controller::Options options;
        options.programFolder = QStringLiteral("/home/ann/Ann's apps/bin");
        controller = std::make_unique<Controller>(options);
        controller->window = std::make_unique<MainWindow>(controller->dashboard);
    }
    QString configHome() const { return scratch.file(QStringLiteral("config")); }
    template <typename T> QList<T*> windowChildren() const {
        return controller->window->findChildren<T*>(QString(), Qt::FindDirectChildrenOnly);
    }

    ScratchDir scratch;
    ScopedEnv config{"XDG_CONFIG_HOME", QFile::encodeName(configHome())};
    std::unique_ptr<Controller> controller;
};

TEST_F(ControllerSettingsGuiTest, SettingsWindowIsCreatedOnceAndReused) {
    controller->showSettings();
    QPointer<QWidget> first = controller->settingsWindow;
    ASSERT_TRUE(first);
    EXPECT_NE(qobject_cast<NimbralSettings*>(first.data()), nullptr);
    EXPECT_TRUE(first->isVisible());
    EXPECT_TRUE(first->isWindow());
    EXPECT_EQ(first->size(), QSize(560, 560));
    first->close();
    EXPECT_FALSE(first->isVisible());
    controller->showSettings();
    EXPECT_EQ(controller->settingsWindow, first);
    EXPECT_TRUE(first->isVisible());
}

TEST_F(ControllerSettingsGuiTest, EachPrivacyRequestOpensAWindow) {
    controller->showPrivacy();
    QPointer<QWidget> first = controller->privacyWindow;
    controller->showPrivacy();
    QPointer<QWidget> second = controller->privacyWindow;
    ASSERT_TRUE(first);
    ASSERT_TRUE(second);
    EXPECT_NE(first, second);
    EXPECT_TRUE(first->isVisible());
    EXPECT_TRUE(second->isVisible());
    QFile resource(QStringLiteral(":/Privacy.md"));
    ASSERT_TRUE(resource.open(QIODevice::ReadOnly));
    EXPECT_EQ(qobject_cast<QPlainTextEdit*>(second.data())->toPlainText(),
              QString::fromUtf8(resource.readAll()));
    first->close();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull()) << "a closed privacy window is gone";
    EXPECT_EQ(controller->privacyWindow, second);
}

TEST_F(ControllerSettingsGuiTest, McpSetupNamesTheServerBesideTheProgram) {
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    controller->copyMCP();
    const QString program = QStringLiteral("/home/ann/Ann's apps/bin/nimbral-mcp");
    const QString text = QGuiApplication::clipboard()->text();
    EXPECT_EQ(text, mcpSetupText(program));
    EXPECT_TRUE(text.startsWith(QStringLiteral(
        "Codex:\ncodex mcp add nimbral -- '/home/ann/Ann'\\''s apps/bin/nimbral-mcp'\n")));
    const QString json = text.mid(text.indexOf(u'{'));
    EXPECT_EQ(QJsonDocument::fromJson(json.toUtf8())
                  .object()[u"mcpServers"][u"nimbral"][u"command"]
                  .toString(),
              program);
}

TEST_F(ControllerSettingsGuiTest, SystemControlsAlertComesOverTheMainWindow) {
    controller->showSystemControls();
    EXPECT_TRUE(controller->window->isVisible());
    const QList<QMessageBox*> alerts = windowChildren<QMessageBox>();
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_TRUE(alerts[0]->isVisible());
    EXPECT_EQ(alerts[0]->windowModality(), Qt::WindowModal);
    EXPECT_TRUE(alerts[0]->informativeText().contains(
        QStringLiteral("runs /home/ann/Ann's apps/bin/nimbral-controls;")));
    ASSERT_EQ(alerts[0]->buttons().size(), 1);
    EXPECT_EQ(alerts[0]->buttons()[0]->text(), QStringLiteral("Close"));
}

TEST_F(ControllerSettingsGuiTest, LoginItemIsTheAutostartEntry) {
    const QString entry = configHome() + QStringLiteral("/autostart/fr.tessory.nimbral.desktop");
    controller->setLoginItem(true);
    EXPECT_TRUE(controller->dashboard.loginEnabled());
    EXPECT_TRUE(QFileInfo::exists(entry));
    EXPECT_EQ(test::fileContent(entry),
              AutostartEntry::entryText(QCoreApplication::applicationFilePath()));
    EXPECT_FALSE(controller->dashboard.feedback());

    controller->setLoginItem(false);
    EXPECT_FALSE(controller->dashboard.loginEnabled());
    EXPECT_FALSE(QFileInfo::exists(entry));
    EXPECT_FALSE(controller->dashboard.feedback());
}

TEST_F(ControllerSettingsGuiTest, AnUnusableAutostartFolderIsReportedAndTheWindowComesForward) {
    ASSERT_TRUE(QDir().mkpath(configHome()));
    test::putFileContent(configHome() + QStringLiteral("/autostart"), "a file");
    controller->dashboard.loginEnabled = true; // whatever was shown before
    controller->setLoginItem(true);
    EXPECT_FALSE(controller->dashboard.loginEnabled());
    EXPECT_EQ(controller->dashboard.feedback(),
              QStringLiteral("Login setting needs attention in ") + configHome() +
                  QStringLiteral("/autostart."));
    EXPECT_TRUE(controller->window->isVisible());
    EXPECT_EQ(QDir(configHome()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden),
              QStringList{QStringLiteral("autostart")});
}

TEST_F(ControllerSettingsGuiTest, UpdateCheckWithoutAFeedNamesThePackageManager) {
    controller->setAutomaticUpdates(true);
    EXPECT_FALSE(controller->dashboard.automaticUpdates())
        << "a build without a feed checks nothing";

    controller->checkForUpdates();
    ASSERT_TRUE(test::waitUntil([&] { return !windowChildren<QMessageBox>().isEmpty(); }));
    QMessageBox* alert = windowChildren<QMessageBox>()[0];
    EXPECT_EQ(alert->text(),
              QStringLiteral("This copy of Nimbral is updated by your system’s package manager."));
    ASSERT_EQ(alert->buttons().size(), 1);
    EXPECT_EQ(alert->buttons()[0]->text(), QStringLiteral("Close"));
    EXPECT_TRUE(controller->window->isVisible());
}

} // namespace
} // namespace nimbral
