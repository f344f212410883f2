#include "tests/support/private_session_bus.h"

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <string>

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace nimbral::test {
namespace {

// The daemon, ended when the process exits.
struct PrivateBus {
    qint64 pid = 0;
    std::string folder;

    ~PrivateBus() {
        if (pid > 0) {
            ::kill(static_cast<pid_t>(pid), SIGTERM);
        }
        if (!folder.empty()) {
            QDir(QString::fromStdString(folder)).removeRecursively();
        }
    }
};

} // namespace

void usePrivateSessionBus() {
    static PrivateBus bus;
    if (bus.pid > 0) {
        return;
    }
    QByteArray base = qgetenv("NIMBRAL_TEST_SCRATCH");
    if (base.isEmpty()) {
        base = QDir::tempPath().toUtf8();
    }
    QByteArray folder = base + "/bus.XXXXXX";
    if (!::mkdtemp(folder.data())) {
        ADD_FAILURE() << "cannot make a folder for the private session bus";
        return;
    }
    bus.folder = folder.toStdString();
    const QString socket = QString::fromUtf8(folder) + QStringLiteral("/bus");
    const QString address = QStringLiteral("unix:path=") + socket;
    // The daemon prints its address once it listens. The socket file alone says less: it
    // appears when the daemon binds, and a client that connects before the daemon listens is
    // refused, which a loaded machine makes likely enough to matter.
    const QString printed = QString::fromUtf8(folder) + QStringLiteral("/address");
    QProcess daemon;
    daemon.setProgram(QStringLiteral("dbus-daemon"));
    daemon.setArguments({QStringLiteral("--session"), QStringLiteral("--nofork"),
                         QStringLiteral("--nosyslog"), QStringLiteral("--print-address"),
                         QStringLiteral("--address=") + address});
    daemon.setStandardInputFile(QProcess::nullDevice());
    daemon.setStandardOutputFile(printed);
    if (!daemon.startDetached(&bus.pid)) {
        ADD_FAILURE() << "dbus-daemon did not start";
        return;
    }
    QElapsedTimer waited;
    waited.start();
    const auto listening = [&printed] {
        QFile file(printed);
        return file.open(QIODevice::ReadOnly) && file.readAll().contains('\n');
    };
    while (!listening() && waited.elapsed() < 30000) {
        QThread::msleep(5);
    }
    if (!listening()) {
        ADD_FAILURE() << "dbus-daemon never said it listens";
        return;
    }
    qputenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());
}

} // namespace nimbral::test
