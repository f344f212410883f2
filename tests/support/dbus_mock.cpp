/*
 * Runs Python's dbusmock module as a child process and drives it through its
 * org.freedesktop.DBus.Mock interface on the session bus. The constructor switches to a private
 * session bus. start() launches the process and polls until it owns the bus name, while stop()
 * (also run by the destructor) ends it and waits for the name to go. Every query or change goes
 * through mockCall, a blocking method call that fails the test on a D-Bus error.
 * heldUntilFileExists builds Python method bodies that poll for a file, which releaseHeldMethods
 * then creates.
 */
#include "tests/support/dbus_mock.h"

#include "tests/support/private_session_bus.h"
#include "tests/support/wait_until.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTimer>

#include <gtest/gtest.h>

namespace nimbral::test {
namespace {

// python3-dbusmock is a Debian package of the system's Python.
QString dbusMockPython() {
    // Prefers the absolute interpreter path and falls back to whichever python3 the PATH finds.
    if (QFileInfo::exists(QStringLiteral("/usr/bin/python3"))) {
        return QStringLiteral("/usr/bin/python3");
    }
    return QStringLiteral("python3");
}

// A Python string literal of `text`.
QString pythonString(const QString& text) {
    // Backslashes are doubled before quotes are escaped; in the other order, the backslash added
    // for each quote would be doubled too. Example: a'b becomes 'a\'b'.
    QString literal = text;
    literal.replace(QLatin1Char('\\'), QStringLiteral("\\\\"))
        .replace(QLatin1Char('\''), QStringLiteral("\\'"));
    return QLatin1Char('\'') + literal + QLatin1Char('\'');
}

bool registered(const QString& name) {
    QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
    // interface() can be null without a bus connection; value() waits for the bus daemon's answer.
    return bus && bus->isServiceRegistered(name).value();
}

} // namespace

QString heldUntilFileExists(const QString& releasePath, const QString& code) {
    // The code in %2 is inserted without indentation, so it runs at top level once the loop ends.
    return QStringLiteral("import os, time\n"
                          "while not os.path.exists(%1):\n"
                          "    time.sleep(0.02)\n"
                          "%2")
        .arg(pythonString(releasePath), code);
}

void releaseHeldMethods(const QString& releasePath) {
    QFile file(releasePath);
    // Opening for writing creates the file, which is enough: the held Python only checks that the
    // path exists.
    EXPECT_TRUE(file.open(QIODevice::WriteOnly)) << releasePath.toStdString();
}

DBusMock::DBusMock(QString templateName, QString busName, QString objectPath, QString parameters)
    : template_(std::move(templateName)), busName_(std::move(busName)),
      objectPath_(std::move(objectPath)), parameters_(std::move(parameters)) {
    // Runs before start() so that every later sessionBus() use goes to the private bus.
    usePrivateSessionBus();
}

DBusMock::~DBusMock() {
    stop();
}

bool DBusMock::start() {
    if (!QDBusConnection::sessionBus().isConnected()) {
        ADD_FAILURE() << "no session bus; run the test under scripts/test-env";
        return false;
    }
    // On the session bus even for a template of a system service (logind, say).
    QStringList arguments{QStringLiteral("-m"), QStringLiteral("dbusmock"),
                          QStringLiteral("--session")};
    if (template_.isEmpty()) {
        // A bare object: bus name, path, and the interface named as the bus name.
        arguments << busName_ << objectPath_ << busName_;
    } else {
        arguments << QStringLiteral("--template") << template_;
    }
    if (!parameters_.isEmpty()) {
        arguments << QStringLiteral("--parameters") << parameters_;
    }
    // The mock's stderr shows in the test's output, while its stdout is discarded.
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.setStandardOutputFile(QProcess::nullDevice());
    process_.start(dbusMockPython(), arguments);
    if (!process_.waitForStarted(10000)) {
        ADD_FAILURE() << "python-dbusmock did not start: " << process_.errorString().toStdString();
        return false;
    }
    // The predicate also ends the wait when the process exits, so a crashed mock does not use up
    // the whole wait. The second registered() check then tells exit apart from success.
    if (!waitUntil(
            [this] { return registered(busName_) || process_.state() == QProcess::NotRunning; }) ||
        !registered(busName_)) {
        ADD_FAILURE() << "python-dbusmock never took " << busName_.toStdString();
        return false;
    }
    return true;
}

void DBusMock::stop() {
    // Makes stop() repeatable: the destructor calls it again after an explicit stop.
    if (process_.state() == QProcess::NotRunning) {
        return;
    }
    process_.terminate();
    // Terminates first, and kills only if the process has not finished within 10 seconds.
    if (!process_.waitForFinished(10000)) {
        process_.kill();
        process_.waitForFinished(5000);
    }
    // The bus can drop the name slightly after the process ends, so this waits for it to
    // disappear.
    waitUntil([this] { return !registered(busName_); }, 10);
}

QVariantList DBusMock::mockCall(const QString& method, const QVariantList& arguments) const {
    QDBusMessage call = QDBusMessage::createMethodCall(
        busName_, objectPath_, QStringLiteral("org.freedesktop.DBus.Mock"), method);
    call.setArguments(arguments);
    // Blocks for up to 10 seconds for the mock's reply.
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 10000);
    if (reply.type() == QDBusMessage::ErrorMessage) {
        ADD_FAILURE() << method.toStdString() << " failed: " << reply.errorMessage().toStdString();
        // On an error, callers get an empty list, which calls() treats as no calls at all.
        return {};
    }
    return reply.arguments();
}

QList<DBusMock::Call> DBusMock::calls() const {
    const QVariantList reply = mockCall(QStringLiteral("GetCalls"), {});
    QList<Call> result;
    if (reply.isEmpty()) {
        return result;
    }
    // GetCalls returns one array of (timestamp, method, arguments) structures; the timestamp is
    // read only to move past it.
    const auto list = reply.first().value<QDBusArgument>();
    list.beginArray();
    while (!list.atEnd()) {
        Call call;
        quint64 time = 0;
        list.beginStructure();
        list >> time >> call.method >> call.arguments;
        list.endStructure();
        result.append(call);
    }
    list.endArray();
    return result;
}

// Fetches every call, then keeps those whose name matches exactly, in the same order.
QList<DBusMock::Call> DBusMock::calls(const QString& method) const {
    QList<Call> matching;
    for (const Call& call : calls()) {
        if (call.method == method) {
            matching.append(call);
        }
    }
    return matching;
}

void DBusMock::clearCalls() {
    mockCall(QStringLiteral("ClearCalls"), {});
}

void DBusMock::addMethod(const QString& interface, const QString& name, const QString& inSignature,
                         const QString& outSignature, const QString& code) {
    mockCall(QStringLiteral("AddMethod"), {interface, name, inSignature, outSignature, code});
}

void DBusMock::addProperty(const QString& interface, const QString& name, const QVariant& value) {
    // Wrapped in a QDBusVariant so the value travels as a D-Bus variant.
    mockCall(QStringLiteral("AddProperty"),
             {interface, name, QVariant::fromValue(QDBusVariant(value))});
}

void DBusMock::emitSignal(const QString& interface, const QString& name, const QString& signature,
                          const QVariantList& arguments) {
    // The signal's arguments travel as a single list argument.
    mockCall(QStringLiteral("EmitSignal"),
             {interface, name, signature, QVariant::fromValue(arguments)});
}

} // namespace nimbral::test
