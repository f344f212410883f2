#pragma once

#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <functional>

namespace nimbral::test {

// A python-dbusmock service on the test's session bus, started from one of its templates
// (such as "notification_daemon"). The test asks it what was called and makes it emit
// signals or answer differently. It stops with the object. Creating one moves the process
// to a private session bus (see usePrivateSessionBus).
class DBusMock {
public:
    // `busName` and `objectPath` are the template's; `parameters` its JSON parameters. An
    // empty template name starts a bare mock object at `objectPath` owning `busName`.
    DBusMock(QString templateName, QString busName, QString objectPath, QString parameters = {});
    ~DBusMock();
    DBusMock(const DBusMock&) = delete;
    DBusMock& operator=(const DBusMock&) = delete;

    // Starts the mock and waits until it owns its bus name. Fails the calling test and
    // returns false otherwise.
    bool start();
    // Ends the mock and waits until its bus name is gone.
    void stop();

    struct Call {
        QString method;
        QVariantList arguments; // D-Bus containers stay QDBusArgument; see qdbus_cast
    };
    // Every method call the mock received, in order (Mock.GetCalls).
    QList<Call> calls() const;
    QList<Call> calls(const QString& method) const;
    void clearCalls();
    // Replaces or adds a method: `code` is Python run with `args`, setting `ret`.
    void addMethod(const QString& interface, const QString& name, const QString& inSignature,
                   const QString& outSignature, const QString& code);
    // Adds a property to the mock's object.
    void addProperty(const QString& interface, const QString& name, const QVariant& value);
    // The mock's own unique bus name emits a signal from its object.
    void emitSignal(const QString& interface, const QString& name, const QString& signature,
                    const QVariantList& arguments);

    QString busName() const { return busName_; }
    QString objectPath() const { return objectPath_; }

private:
    QVariantList mockCall(const QString& method, const QVariantList& arguments) const;

    QString template_;
    QString busName_;
    QString objectPath_;
    QString parameters_;
    QProcess process_;
};

// Python for addMethod: holds the caller's answer until a file exists at `releasePath`, then
// runs `code`. The mock serves nothing else meanwhile. A test that needs a slow service
// creates the file once it has seen what it waits for, so no machine is too slow for it.
QString heldUntilFileExists(const QString& releasePath, const QString& code);
// Creates the file that releases a held method.
void releaseHeldMethods(const QString& releasePath);

} // namespace nimbral::test
