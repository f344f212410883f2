#pragma once

#include "tests/support/private_bus.h"

#include <QByteArray>
#include <QJsonObject>
#include <QProcess>
#include <QString>

namespace nimbral::test {

// The app as the desktop sees it: a process that owns the app's bus name and answers
// Activate, writing every call to a log. Started by the test or, through a service file,
// by the bus.
class StandInApp {
public:
    // The command line that runs the stand-in on the session bus of its environment.
    static QString commandLine(const QString& logPath,
                               const QJsonObject& parameters = QJsonObject());

    StandInApp(PrivateBus& bus, const QString& logPath,
               const QJsonObject& parameters = QJsonObject());
    ~StandInApp();
    StandInApp(const StandInApp&) = delete;
    StandInApp& operator=(const StandInApp&) = delete;

    // Starts it and waits until it owns the name.
    bool start();
    // Ends it and waits until the name has no owner.
    bool stop();

private:
    PrivateBus& bus_;
    QString logPath_;
    QJsonObject parameters_;
    QProcess process_;
};

// Whether the app's name has an owner on the bus.
bool appNameOwned(QDBusConnection bus);

// Reads a file whole; empty when it is missing.
QByteArray fileText(const QString& path);

} // namespace nimbral::test
