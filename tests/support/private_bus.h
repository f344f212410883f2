#pragma once

#include "tests/support/scratch_dir.h"

#include <QDBusConnection>
#include <QProcessEnvironment>
#include <QString>

namespace nimbral::test {

// A D-Bus session bus of its own: a dbus-daemon listening in a scratch folder, so that the
// names and signals of tests side by side never meet. The daemon ends with the object, and
// so does whatever the bus started for addService().
class PrivateBus {
public:
    // The services the bus starts when a name is asked for that nobody owns.
    enum class Services {
        none,    // none: what runs on it is what the test started, so "no such service"
                 // can be tested and no desktop daemon joins uninvited
        added,   // those described with addService(), as a desktop session starts the app
                 // from its installed service file
        desktop, // the session services installed on this computer, as on a desktop
    };

    explicit PrivateBus(Services services = Services::added);
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    // Whether the daemon came up and answers; the test has failed otherwise.
    bool running() const { return running_; }
    QString address() const { return address_; }
    // A connection of this test process to the bus, opened on first use.
    QDBusConnection connection() const;
    // `environment` with this bus as the session bus.
    QProcessEnvironment
    environment(QProcessEnvironment environment = QProcessEnvironment::systemEnvironment()) const;
    // A D-Bus service file for `name` whose Exec line is `exec` (Services::added).
    void addService(const QString& name, const QString& exec);
    QString folder() const { return scratch_.path(); }

private:
    bool start();
    void endClients() const;

    Services services_;
    ScratchDir scratch_;
    QString address_;
    QString connectionName_;
    qint64 pid_ = 0;
    bool running_ = false;
};

} // namespace nimbral::test
