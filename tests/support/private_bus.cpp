#include "tests/support/private_bus.h"

#include "tests/support/wait_until.h"

#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QUuid>

#include <gtest/gtest.h>

#include <csignal>

#include <sys/types.h>
#include <unistd.h>

namespace nimbral::test {
namespace {

// Whether the process has ended. A daemon started detached is no child of ours, so it is
// reaped by whoever adopted it, if at all: an unreaped one counts as ended.
bool ended(qint64 pid) {
    if (::kill(static_cast<pid_t>(pid), 0) != 0) {
        return true;
    }
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) {
        return true;
    }
    const QByteArray line = stat.readAll();
    const qsizetype afterName = line.lastIndexOf(')');
    return afterName >= 0 && line.mid(afterName + 2, 1) == "Z";
}

} // namespace

PrivateBus::PrivateBus(Services services)
    : services_(services),
      connectionName_(QStringLiteral("private-bus-") + QUuid::createUuid().toString()) {
    running_ = start();
}

PrivateBus::~PrivateBus() {
    if (running_ && services_ == Services::added) {
        endClients();
    }
    QDBusConnection::disconnectFromBus(connectionName_);
    if (pid_ <= 0) {
        return;
    }
    ::kill(static_cast<pid_t>(pid_), SIGTERM);
    if (!waitUntil([this] { return ended(pid_); }, 5, Waiting::sleeping)) {
        ::kill(static_cast<pid_t>(pid_), SIGKILL);
        waitUntil([this] { return ended(pid_); }, 5, Waiting::sleeping);
    }
}

bool PrivateBus::start() {
    address_ = QStringLiteral("unix:path=") + scratch_.file(QStringLiteral("bus"));
    QStringList arguments;
    if (services_ == Services::desktop) {
        // The system's session configuration, its services included, on our own socket.
        arguments << QStringLiteral("--session") << QStringLiteral("--address=") + address_;
    } else {
        QString serviceFolder;
        if (services_ == Services::added) {
            const QString services = scratch_.file(QStringLiteral("services"));
            QDir().mkpath(services);
            serviceFolder = QStringLiteral("  <servicedir>%1</servicedir>\n").arg(services);
        }
        const QString config = scratch_.file(QStringLiteral("bus.conf"));
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly) ||
            file.write(
                QStringLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus "
                               "Configuration 1.0//EN\" "
                               "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                               "<busconfig>\n"
                               "  <type>session</type>\n"
                               "  <listen>%1</listen>\n"
                               "  <auth>EXTERNAL</auth>\n"
                               "%2"
                               "  <policy context=\"default\">\n"
                               "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                               "    <allow eavesdrop=\"true\"/>\n"
                               "    <allow own=\"*\"/>\n"
                               "  </policy>\n"
                               "</busconfig>\n")
                    .arg(address_, serviceFolder)
                    .toUtf8()) < 0) {
            ADD_FAILURE() << "cannot write the bus configuration";
            return false;
        }
        file.close();
        arguments << QStringLiteral("--config-file=") + config;
    }
    arguments << QStringLiteral("--nofork") << QStringLiteral("--nosyslog")
              << QStringLiteral("--print-address");

    // The daemon prints its address once it listens. The socket file alone says less: it
    // appears when the daemon binds, and a connection made before the daemon listens is
    // refused, which a loaded machine makes likely enough to matter.
    const QString printed = scratch_.file(QStringLiteral("address"));
    QProcess daemon;
    daemon.setProgram(QStringLiteral("dbus-daemon"));
    daemon.setArguments(arguments);
    // Services the bus starts find this bus as their session bus.
    daemon.setProcessEnvironment(environment());
    daemon.setStandardInputFile(QProcess::nullDevice());
    daemon.setStandardOutputFile(printed);
    if (!daemon.startDetached(&pid_)) {
        ADD_FAILURE() << "dbus-daemon did not start";
        return false;
    }
    const auto listening = [&printed] {
        QFile file(printed);
        return file.open(QIODevice::ReadOnly) && file.readAll().contains('\n');
    };
    if (!waitUntil(listening, 30, Waiting::sleeping)) {
        ADD_FAILURE() << "dbus-daemon never said it listens";
        return false;
    }
    // A named connection that failed stays failed under its name: drop it before asking
    // again.
    const auto answers = [this] {
        if (connection().isConnected()) {
            return true;
        }
        QDBusConnection::disconnectFromBus(connectionName_);
        return false;
    };
    if (!waitUntil(answers, 20, Waiting::sleeping)) {
        ADD_FAILURE() << "the private bus does not answer";
        return false;
    }
    // connection() opens it again when the test wants it.
    QDBusConnection::disconnectFromBus(connectionName_);
    return true;
}

void PrivateBus::endClients() const {
    // Whatever the bus started, or a test left, goes with it.
    QDBusConnection bus = connection();
    const QStringList names = bus.interface()->registeredServiceNames().value();
    for (const QString& name : names) {
        const uint pid = bus.interface()->servicePid(name).value();
        if (name.startsWith(QLatin1Char(':')) && pid != 0 && pid != static_cast<uint>(::getpid()) &&
            static_cast<qint64>(pid) != pid_) {
            ::kill(static_cast<pid_t>(pid), SIGTERM);
        }
    }
}

QDBusConnection PrivateBus::connection() const {
    return QDBusConnection::connectToBus(address_, connectionName_);
}

QProcessEnvironment PrivateBus::environment(QProcessEnvironment environment) const {
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address_);
    return environment;
}

void PrivateBus::addService(const QString& name, const QString& exec) {
    QFile file(scratch_.file(QStringLiteral("services/") + name + QStringLiteral(".service")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QStringLiteral("[D-BUS Service]\nName=%1\nExec=%2\n").arg(name, exec).toUtf8());
}

} // namespace nimbral::test
