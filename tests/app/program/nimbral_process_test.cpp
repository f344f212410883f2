#include "app/coordinator/pairing/keyring_pairing_store.h"
#include "core/model/control_request.h"
#include "ipc/local_bridge_client.h"
#include "tests/support/app_session.h"
#include "tests/support/qt_printers.h"
#include "tests/support/x_display.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>
#include <optional>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace nimbral {
namespace {

using test::AppSession;

// The real program in a session of the test's own.
class NimbralProcessPeerTest : public ::testing::Test {
protected:
    NimbralProcessPeerTest()
        : session(AppSession::Options{.keyring = true, .keyringPassword = {}}) {}

    std::unique_ptr<QProcess> launch(const QString& display = {}) {
        auto process = std::make_unique<QProcess>();
        QProcessEnvironment environment = session.environment();
        if (!display.isEmpty()) {
            environment.insert(QStringLiteral("DISPLAY"), display);
            environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        }
        process->setProcessEnvironment(environment);
        process->setProcessChannelMode(QProcess::MergedChannels);
        process->start(QStringLiteral(NIMBRAL_PROGRAM), QStringList());
        EXPECT_TRUE(process->waitForStarted(20000));
        return process;
    }

    // Waits until the program answers list_devices on its socket with the list. An error
    // answer is asked again: the program answers a request without running it when its main
    // thread took it up later than the bridge's start deadline, which a loaded machine can
    // overrun.
    bool answers(int milliseconds = 30000) {
        ControlRequest request;
        request.action = QStringLiteral("list_devices");
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < milliseconds) {
            try {
                const ControlReply reply = LocalBridgeClient::call(request, session.socketPath());
                if (reply.devices.has_value() && !reply.error) {
                    return true;
                }
            } catch (const std::exception&) {
            }
            QTest::qWait(20);
        }
        return false;
    }

    // Waits until the program's output holds `text`.
    bool printed(QProcess& process, const QByteArray& text, QByteArray& output) {
        return QTest::qWaitFor(
            [&] {
                output += process.readAll();
                return output.contains(text);
            },
            30000);
    }

    bool lockIsFree() const {
        int fd =
            ::open(QFile::encodeName(session.socketPath() + QStringLiteral(".lock")).constData(),
                   O_RDWR | O_CLOEXEC);
        if (fd < 0) {
            return false;
        }
        bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
        ::close(fd);
        return free;
    }

    bool ownsBusName() const {
        return session.bus().interface()->isServiceRegistered(QStringLiteral("fr.tessory.nimbral"));
    }

    static int endWith(QProcess& process, int signalNumber) {
        ::kill(static_cast<pid_t>(process.processId()), signalNumber);
        EXPECT_TRUE(process.waitForFinished(30000));
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -signalNumber;
    }

    AppSession session;
};

TEST_F(NimbralProcessPeerTest, AnswersTheBridgeAndStopsCleanlyOnSigterm) {
    ASSERT_TRUE(session.ready());
    std::unique_ptr<QProcess> app = launch();
    ASSERT_TRUE(answers());
    EXPECT_TRUE(QTest::qWaitFor([&] { return ownsBusName(); }, 10000));
    EXPECT_FALSE(lockIsFree());

    EXPECT_EQ(endWith(*app, SIGTERM), 0);
    EXPECT_FALSE(QFileInfo::exists(session.socketPath()));
    EXPECT_TRUE(lockIsFree());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !ownsBusName(); }, 10000));
}

TEST_F(NimbralProcessPeerTest, ASecondCopyLeavesTheFirstAloneAndExitsOneOnSigterm) {
    ASSERT_TRUE(session.ready());
    std::unique_ptr<QProcess> first = launch();
    ASSERT_TRUE(answers());
    ASSERT_TRUE(QTest::qWaitFor([&] { return ownsBusName(); }, 10000));
    const QStringList configBefore =
        QDir(session.configDir()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    const QStringList dataBefore =
        QDir(session.dataDir()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);

    std::unique_ptr<QProcess> second = launch();
    QByteArray output;
    ASSERT_TRUE(printed(*second, "Another copy of Nimbral is running", output)) << output.data();
    // The second copy waits on its alert; a quit signal ends it as refused.
    EXPECT_EQ(endWith(*second, SIGTERM), 1);

    EXPECT_TRUE(answers());
    EXPECT_FALSE(lockIsFree());
    EXPECT_TRUE(ownsBusName());
    EXPECT_EQ(QDir(session.configDir()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              configBefore);
    EXPECT_EQ(QDir(session.dataDir()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              dataBefore);
    EXPECT_EQ(endWith(*first, SIGTERM), 0);
}

TEST_F(NimbralProcessPeerTest, AfterAKillTheNextLaunchReplacesTheStaleSocket) {
    ASSERT_TRUE(session.ready());
    std::unique_ptr<QProcess> first = launch();
    ASSERT_TRUE(answers());
    EXPECT_EQ(endWith(*first, SIGKILL), -SIGKILL);
    ASSERT_TRUE(QFileInfo::exists(session.socketPath())) << "the killed copy left its socket";

    std::unique_ptr<QProcess> next = launch();
    EXPECT_TRUE(answers());
    EXPECT_EQ(endWith(*next, SIGTERM), 0);
}

TEST_F(NimbralProcessPeerTest, AFileInTheSocketsPlaceStaysAndRefusesTheLaunch) {
    ASSERT_TRUE(session.ready());
    QDir().mkpath(QFileInfo(session.socketPath()).path());
    QFile::setPermissions(QFileInfo(session.socketPath()).path(),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    {
        QFile file(session.socketPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("keep me");
    }
    std::unique_ptr<QProcess> app = launch();
    QByteArray output;
    ASSERT_TRUE(printed(*app, "Nimbral could not start local controls", output)) << output.data();
    EXPECT_EQ(endWith(*app, SIGINT), 1);
    QFile file(session.socketPath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("keep me"));
}

// A name of a megabyte in the pairing, as the account may send it: the windows show only
// its start, and the main thread stays free while they take the pairing in. While they laid
// out and measured the whole name, a call made meanwhile waited seconds for the main thread
// and was answered unconfirmedChange.
TEST_F(NimbralProcessPeerTest, AMegabyteNameLeavesTheMainThreadFreeForTheBridge) {
    ASSERT_TRUE(session.ready());
    const PairedDevice device(QStringLiteral("AB1-EU-KAA0001A"), QString(1 << 20, u'n'),
                              QStringLiteral("438"), QStringLiteral("local-secret"));
    ASSERT_TRUE(session.plantKeyringText(QString::fromLatin1(KeyringPairingStore::kService),
                                         QString::fromLatin1(KeyringPairingStore::kKey),
                                         KeyringPairingStore::encode({device})));
    std::unique_ptr<QProcess> app = launch();
    ControlRequest list;
    list.action = QStringLiteral("list_devices");
    // The answer's error by name; empty for an answer without one.
    const auto listError = [&] {
        const std::optional<ControlError> error =
            LocalBridgeClient::call(list, session.socketPath()).error;
        return error ? rawValue(*error) : QString();
    };
    // Up: the first answer that ran. A loaded machine may make the launch itself overrun the
    // start deadline, so the calls before it may fail.
    QString error;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            try {
                error = listError();
                return error != QLatin1String("unconfirmedChange");
            } catch (const std::exception&) {
                return false;
            }
        },
        30000));
    // From then on every call is taken up: an empty list until the pairing is in, then an
    // error, as the list with that name no longer fits a reply line.
    QElapsedTimer waited;
    waited.start();
    while (error.isEmpty() && waited.elapsed() < 30000) {
        QTest::qWait(10);
        error = listError();
    }
    const QString tooLong = QStringLiteral("invalidInput");
    ASSERT_EQ(error, tooLong);
    EXPECT_EQ(listError(), tooLong);
    EXPECT_EQ(endWith(*app, SIGTERM), 0);
}

// Runs an X client to the end and gives its output, or nothing when it failed.
std::optional<QString> xTool(const QString& program, const QStringList& arguments) {
    QProcess tool;
    tool.start(program, arguments);
    if (!tool.waitForFinished(20000) || tool.exitStatus() != QProcess::NormalExit ||
        tool.exitCode() != 0) {
        return std::nullopt;
    }
    return QString::fromLocal8Bit(tool.readAllStandardOutput());
}

TEST_F(NimbralProcessPeerTest, NamesItsVersionAndShowsWindowsOfItsLauncherEntry) {
    ASSERT_TRUE(session.ready());
    test::XDisplay xvfb;
    const std::optional<QString> display = xvfb.start();
    ASSERT_TRUE(display) << "Xvfb did not start";
    std::unique_ptr<QProcess> app = launch(*display);
    QByteArray output;
    // The build's version, the one the settings window shows.
    ASSERT_TRUE(printed(*app, "Nimbral " NIMBRAL_EXPECTED_VERSION " starting", output))
        << output.data();

    // The main window: its class is the one the launcher entry names in StartupWMClass, and
    // it carries the app's icon rather than the window manager's generic one.
    const QRegularExpression windowLine(
        QStringLiteral(R"(^\s*(0x[0-9a-f]+) "Nimbral": \("nimbral" "Nimbral"\))"),
        QRegularExpression::MultilineOption);
    QString window;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const std::optional<QString> tree = xTool(
                QStringLiteral("xwininfo"), {QStringLiteral("-display"), *display,
                                             QStringLiteral("-root"), QStringLiteral("-tree")});
            const QRegularExpressionMatch match =
                tree ? windowLine.match(*tree) : QRegularExpressionMatch();
            window = match.hasMatch() ? match.captured(1) : QString();
            return !window.isEmpty();
        },
        30000))
        << "no window of class Nimbral";
    // The icon follows on the app's first turn of its event loop. xprop draws each size the
    // property holds under "Icon (W x H):".
    std::optional<QString> icon;
    QRegularExpressionMatch size;
    const bool shown = QTest::qWaitFor(
        [&] {
            icon = xTool(QStringLiteral("xprop"),
                         {QStringLiteral("-display"), *display, QStringLiteral("-id"), window,
                          QStringLiteral("_NET_WM_ICON")});
            size = QRegularExpression(QStringLiteral(R"(Icon \((\d+) x (\d+)\))"))
                       .match(icon.value_or(QString()));
            return size.hasMatch();
        },
        30000);
    ASSERT_TRUE(icon);
    ASSERT_TRUE(shown) << window.toStdString() << ": " << icon->left(200).toStdString();
    EXPECT_GE(size.captured(1).toInt(), 16);
    EXPECT_EQ(endWith(*app, SIGTERM), 0);
}

} // namespace
} // namespace nimbral
