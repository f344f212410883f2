#pragma once

#include "tests/support/scratch_dir.h"

#include <QDBusConnection>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

namespace nimbral::test {

// A session bus of one test: its own dbus-daemon, so that signals and names of parallel
// tests never meet. Services written with addService() are started by the bus on demand,
// as a desktop session starts the app from its installed service file.
class PrivateBus {
public:
    PrivateBus();
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    bool running() const;
    QString address() const { return address_; }
    // A connection of this test process to the bus, opened on first use.
    QDBusConnection connection();
    // `environment` with this bus as the session bus.
    QProcessEnvironment
    environment(QProcessEnvironment environment = QProcessEnvironment::systemEnvironment()) const;
    // A D-Bus service file for `name` whose Exec line is `exec`.
    void addService(const QString& name, const QString& exec);
    QString folder() const { return scratch_.path(); }

private:
    ScratchDir scratch_;
    QString address_;
    QString connectionName_;
    QProcess daemon_;
};

} // namespace nimbral::test
