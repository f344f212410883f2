/*
 * Runs the dbusmock template named by NIMBRAL_STAND_IN_APP as a child process on a private bus,
 * logging calls to a file and taking optional JSON parameters. start() and stop() each wait first
 * on the process and then on the bus, until the app's name gains or loses its owner. commandLine()
 * gives the same command as one string, for a service file's Exec line.
 */
#include "tests/controls/stand_in_app.h"

#include "controls/desktop_names.h"

#include <QDBusConnectionInterface>
#include <QFile>
#include <QJsonDocument>
#include <QTest>

namespace nimbral::test {
namespace {

// The system's Python, which has the D-Bus mock library.
const QString kPython = QStringLiteral("/usr/bin/python3");

QStringList standInArguments(const QString& logPath, const QJsonObject& parameters) {
    QStringList arguments{QStringLiteral("-m"), QStringLiteral("dbusmock"),
                          QStringLiteral("-t"), QStringLiteral(NIMBRAL_STAND_IN_APP),
                          QStringLiteral("-l"), logPath};
    if (!parameters.isEmpty()) {
        // Template parameters go after -p as one compact JSON text; with no parameters, -p is left
        // out.
        arguments << QStringLiteral("-p")
                  << QString::fromUtf8(QJsonDocument(parameters).toJson(QJsonDocument::Compact));
    }
    return arguments;
}

} // namespace

QString StandInApp::commandLine(const QString& logPath, const QJsonObject& parameters) {
    return kPython + QLatin1Char(' ') +
           standInArguments(logPath, parameters).join(QLatin1Char(' '));
}

StandInApp::StandInApp(PrivateBus& bus, const QString& logPath, const QJsonObject& parameters)
    : bus_(bus), logPath_(logPath), parameters_(parameters) {
    // The session address points at the private bus, so dbusmock connects there.
    process_.setProcessEnvironment(bus.environment());
    process_.setProcessChannelMode(QProcess::ForwardedChannels);
}

StandInApp::~StandInApp() {
    if (process_.state() != QProcess::NotRunning) {
        process_.kill();
        process_.waitForFinished(5000);
    }
}

bool StandInApp::start() {
    process_.start(kPython, standInArguments(logPath_, parameters_));
    if (!process_.waitForStarted(10000)) {
        return false;
    }
    // The process can be running before it has claimed the name, so the bus is polled for up to 20
    // seconds.
    return QTest::qWaitFor([&] { return appNameOwned(bus_.connection()); }, 20000);
}

bool StandInApp::stop() {
    process_.terminate();
    if (!process_.waitForFinished(10000)) {
        return false;
    }
    // Waits for the bus to see the name released, not just for the process to exit.
    return QTest::qWaitFor([&] { return !appNameOwned(bus_.connection()); }, 10000);
}

bool appNameOwned(QDBusConnection bus) {
    return bus.interface()->isServiceRegistered(QLatin1String(kAppId)).value();
}

QByteArray fileText(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return file.readAll();
}

} // namespace nimbral::test
