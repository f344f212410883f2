#include "tests/support/private_session_bus.h"

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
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
    if (!QProcess::startDetached(QStringLiteral("dbus-daemon"),
                                 {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                  QStringLiteral("--nosyslog"),
                                  QStringLiteral("--address=") + address},
                                 QString(), &bus.pid)) {
        ADD_FAILURE() << "dbus-daemon did not start";
        return;
    }
    QElapsedTimer waited;
    waited.start();
    while (!QFileInfo::exists(socket) && waited.elapsed() < 20000) {
        QThread::msleep(5);
    }
    if (!QFileInfo::exists(socket)) {
        ADD_FAILURE() << "dbus-daemon made no socket";
        return;
    }
    qputenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());
}

} // namespace nimbral::test
