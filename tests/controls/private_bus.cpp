/*
 * Runs a separate dbus-daemon for each test, built from a config written into the scratch
 * directory, and tears it down together with whatever it started. The constructor writes a
 * session-type config that listens on a socket file and reads service files from a services
 * folder. It then starts the daemon and waits for it to print its address. Only after that
 * succeeds does it pick a unique connection name, and running() treats that name as the sign of a
 * usable bus. The destructor terminates the other processes behind unique bus names, closes the
 * connection and stops the daemon.
 */
#include "tests/controls/private_bus.h"

#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QUuid>

#include <gtest/gtest.h>

#include <csignal>

#include <unistd.h>

namespace nimbral::test {

PrivateBus::PrivateBus() {
    const QString services = scratch_.file(QStringLiteral("services"));
    QDir().mkpath(services);
    // The socket path is fixed before the daemon runs, so the same address goes into the config,
    // into environment() and into connection().
    address_ = QStringLiteral("unix:path=") + scratch_.file(QStringLiteral("bus"));
    const QString config = scratch_.file(QStringLiteral("bus.conf"));
    QFile file(config);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    // The policy lets any connection own any name, send anywhere and eavesdrop, so a test can take
    // the app's name and watch traffic; %1 and %2 become the address and the services folder.
    file.write(QStringLiteral(
                   "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration "
                   "1.0//EN\" \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                   "<busconfig>\n"
                   "  <type>session</type>\n"
                   "  <listen>%1</listen>\n"
                   "  <servicedir>%2</servicedir>\n"
                   "  <policy context=\"default\">\n"
                   "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                   "    <allow eavesdrop=\"true\"/>\n"
                   "    <allow own=\"*\"/>\n"
                   "  </policy>\n"
                   "</busconfig>\n")
                   .arg(address_, services)
                   .toUtf8());
    file.close();

    daemon_.setProgram(QStringLiteral("dbus-daemon"));
    // Services the bus starts find this bus as their session bus.
    daemon_.setProcessEnvironment(environment());
    // --nofork keeps the daemon as the child that QProcess stops; --print-address writes to
    // stdout, which is the readiness sign waited for below.
    daemon_.setArguments({QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                          QStringLiteral("--print-address")});
    // Only stderr is forwarded, so stdout stays in the pipe for waitForReadyRead().
    daemon_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    daemon_.start();
    // The daemon prints its address once it listens.
    if (!daemon_.waitForStarted(10000) || !daemon_.waitForReadyRead(20000)) {
        ADD_FAILURE() << "dbus-daemon did not start";
        return;
    }
    // Set only once the daemon is up, so after a failed start running() is false and the
    // destructor leaves the bus alone; the UUID keeps names of several buses in one process apart.
    connectionName_ = QStringLiteral("test-bus-") + QUuid::createUuid().toString();
}

PrivateBus::~PrivateBus() {
    if (running()) {
        // Whatever the bus started, or a test left, goes with it.
        QDBusConnection bus = connection();
        const QStringList names = bus.interface()->registeredServiceNames().value();
        for (const QString& name : names) {
            const uint pid = bus.interface()->servicePid(name).value();
            // A failed PID lookup yields 0; the test process and the daemon are spared here,
            // because the daemon gets its own orderly stop below.
            if (name.startsWith(QLatin1Char(':')) && pid != 0 &&
                pid != static_cast<uint>(::getpid()) &&
                static_cast<qint64>(pid) != daemon_.processId()) {
                ::kill(static_cast<pid_t>(pid), SIGTERM);
            }
        }
    }
    if (!connectionName_.isEmpty()) {
        QDBusConnection::disconnectFromBus(connectionName_);
    }
    // terminate() sends SIGTERM, and SIGKILL follows only if the daemon has not exited within five
    // seconds.
    if (daemon_.state() != QProcess::NotRunning) {
        daemon_.terminate();
        if (!daemon_.waitForFinished(5000)) {
            daemon_.kill();
            daemon_.waitForFinished(5000);
        }
    }
}

bool PrivateBus::running() const {
    // The daemon may have died after startup, and a failed start leaves the name empty, so both
    // checks are needed.
    return daemon_.state() == QProcess::Running && !connectionName_.isEmpty();
}

QDBusConnection PrivateBus::connection() {
    return QDBusConnection::connectToBus(address_, connectionName_);
}

QProcessEnvironment PrivateBus::environment(QProcessEnvironment environment) const {
    // Replaces any session address already in the given copy; the caller's environment is
    // untouched.
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address_);
    return environment;
}

void PrivateBus::addService(const QString& name, const QString& exec) {
    // The daemon looks for a file named after the requested service in its servicedir when a
    // client asks for that name.
    QFile file(scratch_.file(QStringLiteral("services/") + name + QStringLiteral(".service")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QStringLiteral("[D-BUS Service]\nName=%1\nExec=%2\n").arg(name, exec).toUtf8());
}

} // namespace nimbral::test
