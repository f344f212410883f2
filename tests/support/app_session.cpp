/*
 * Gives each test an isolated desktop session: a root folder with its own XDG directories and
 * home, a private D-Bus session bus, and optionally a gnome-keyring daemon serving a login
 * collection. environment builds the variables a child app process needs to use these, and apply
 * copies the path and bus variables into this process. The keyring helpers speak the freedesktop
 * Secret Service protocol over that bus directly. They read items stored under the org.qt.keychain
 * schema, plant such items, and lock or unlock the login collection.
 */
#include "tests/support/app_session.h"

#include "tests/support/wait_until.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <QUuid>

#include <gtest/gtest.h>

#include <csignal>

#include <sys/types.h>
#include <sys/wait.h>

namespace nimbral::test {

// The Secret Service's secret: (session, parameters, value, content type).
struct SecretServiceSecret {
    QDBusObjectPath session;
    // Left empty, because the plain session algorithm used here takes no parameters.
    QByteArray parameters;
    // In a plain session this carries the secret bytes unencrypted.
    QByteArray value;
    QString contentType;
};

// Fields are marshalled in the Secret Service struct order (object path, bytes, bytes, string);
// any other order gives a struct the service rejects.
QDBusArgument& operator<<(QDBusArgument& argument, const SecretServiceSecret& secret) {
    argument.beginStructure();
    argument << secret.session << secret.parameters << secret.value << secret.contentType;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, SecretServiceSecret& secret) {
    argument.beginStructure();
    argument >> secret.session >> secret.parameters >> secret.value >> secret.contentType;
    argument.endStructure();
    return argument;
}

namespace {

const QString kSecrets = QStringLiteral("org.freedesktop.secrets");
const QString kServicePath = QStringLiteral("/org/freedesktop/secrets");
// The login collection, which startKeyring lays down and makes the default, and which every item
// call here targets.
const QString kLogin = QStringLiteral("/org/freedesktop/secrets/collection/login");
const QString kServiceInterface = QStringLiteral("org.freedesktop.Secret.Service");

// A pid of zero or less means no daemon was started, so nothing is signalled. Afterwards, kill
// with signal 0 only probes whether the process still exists and fails once it is gone.
void endProcess(qint64 pid) {
    if (pid <= 0) {
        return;
    }
    ::kill(static_cast<pid_t>(pid), SIGTERM);
    // startDetached made it a grandchild; it is reaped by init, so wait until it is gone.
    waitUntil([pid] { return ::kill(static_cast<pid_t>(pid), 0) != 0; }, 5, Waiting::sleeping);
}

// Every call goes to the Secret Service bus name and blocks for up to ten seconds; failures come
// back as an error-typed message.
QDBusMessage call(const QDBusConnection& bus, const QString& path, const QString& interface,
                  const QString& method, const QVariantList& arguments = {}) {
    QDBusMessage message = QDBusMessage::createMethodCall(kSecrets, path, interface, method);
    message.setArguments(arguments);
    return bus.call(message, QDBus::Block, 10000);
}

} // namespace

} // namespace nimbral::test

// Lets QVariant hold the struct, which QVariant::fromValue and qdbus_cast below need; the macro
// has to sit at global scope, outside the namespace.
Q_DECLARE_METATYPE(nimbral::test::SecretServiceSecret)

namespace nimbral::test {

AppSession::AppSession() : AppSession(Options()) {}

// The private bus starts with no extra services; the keyring, when asked for, is launched onto it
// afterwards.
AppSession::AppSession(Options options) : bus_(PrivateBus::Services::none) {
    for (const char* folder : {"runtime", "config", "data", "cache", "state", "home"}) {
        QDir(root()).mkpath(QString::fromLatin1(folder));
    }
    // The runtime directory is restricted to its owner, as the XDG base directory rules require of
    // XDG_RUNTIME_DIR.
    QFile::setPermissions(runtimeDir(),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // ready_ holds only if the bus runs and, when a keyring was requested, it came up unlocked;
    // startKeyring is not even tried when the bus failed.
    ready_ = bus_.running() && (!options.keyring || startKeyring(options.keyringPassword));
}

AppSession::~AppSession() {
    // Only the keyring daemon is stopped here.
    endProcess(keyringPid_);
}

QString AppSession::socketPath() const {
    // The socket sits under this session's runtime directory, so each session gets its own socket
    // path.
    return runtimeDir() + QStringLiteral("/K7VW2M4PXR.nimbral/nimbral.sock");
}

QProcessEnvironment AppSession::environment() const {
    // Starts from this process's environment and points every XDG directory, HOME and the session
    // bus address into the session root.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), configDir());
    environment.insert(QStringLiteral("XDG_DATA_HOME"), dataDir());
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), root() + QStringLiteral("/cache"));
    environment.insert(QStringLiteral("XDG_STATE_HOME"), root() + QStringLiteral("/state"));
    environment.insert(QStringLiteral("HOME"), root() + QStringLiteral("/home"));
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus_.address());
    // offscreen, together with removing DISPLAY and WAYLAND_DISPLAY, keeps the app from reaching a
    // real display server.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    return environment;
}

void AppSession::apply() const {
    QProcessEnvironment environment = this->environment();
    // Only XDG variables, HOME and the bus address are copied, so QT_QPA_PLATFORM is not set here
    // and DISPLAY stays in this process.
    for (const QString& name : environment.keys()) {
        if (name.startsWith(QLatin1String("XDG_")) || name == QLatin1String("HOME") ||
            name == QLatin1String("DBUS_SESSION_BUS_ADDRESS")) {
            qputenv(name.toUtf8().constData(), environment.value(name).toUtf8());
        }
    }
}

QDBusConnection AppSession::bus() const {
    return bus_.connection();
}

bool AppSession::startKeyring(const QString& password) {
    // A password-less "login" keyring laid down as a file and made the default: gnome-keyring
    // then unlocks it without a prompt. (An empty password given to --unlock creates only a
    // "session" collection, where writes fail.)
    const QString rings = dataDir() + QStringLiteral("/keyrings");
    QDir().mkpath(rings);
    QFile login(rings + QStringLiteral("/login.keyring"));
    // Only a password-less keyring gets a pre-written file; with a non-empty password no file is
    // written and the daemon just receives the password on stdin.
    if (password.isEmpty()) {
        if (!login.open(QIODevice::WriteOnly) ||
            login.write("[keyring]\ndisplay-name=login\nctime=0\nmtime=0\nlock-on-idle=false\n"
                        "lock-after=false\n") < 0) {
            ADD_FAILURE() << "cannot write the test keyring";
            return false;
        }
        login.close();
    }
    // The password file is written even when empty, because it becomes the daemon's standard input
    // below.
    const QString passwordFile = root() + QStringLiteral("/keyring-password");
    QFile passwordText(passwordFile);
    if (!passwordText.open(QIODevice::WriteOnly) || passwordText.write(password.toUtf8()) < 0) {
        ADD_FAILURE() << "cannot write the keyring password";
        return false;
    }
    passwordText.close();
    // The default file names the login keyring, so the daemon takes it as the default collection.
    QFile defaultRing(rings + QStringLiteral("/default"));
    if (!defaultRing.open(QIODevice::WriteOnly) || defaultRing.write("login") < 0) {
        ADD_FAILURE() << "cannot write the default keyring name";
        return false;
    }
    defaultRing.close();

    QProcess keyring;
    // The daemon gets the session's environment, so it registers on the private bus and keeps its
    // files under this root.
    keyring.setProcessEnvironment(environment());
    keyring.setProgram(QStringLiteral("gnome-keyring-daemon"));
    keyring.setArguments({QStringLiteral("--foreground"), QStringLiteral("--unlock"),
                          QStringLiteral("--components=secrets")});
    const QString keyringLog = root() + QStringLiteral("/keyring.log");
    // stdout and stderr are appended to one log, which is shown when the unlock check fails.
    keyring.setStandardOutputFile(keyringLog, QIODevice::Append);
    keyring.setStandardErrorFile(keyringLog, QIODevice::Append);
    // The daemon reads the unlock password from its standard input.
    keyring.setStandardInputFile(passwordFile);
    // startDetached lets the daemon outlive this QProcess object; its pid is kept so the
    // destructor can end it.
    if (!keyring.startDetached(&keyringPid_)) {
        ADD_FAILURE() << "gnome-keyring-daemon did not start";
        return false;
    }
    QDBusConnection connection = bus();
    // Polls for up to 20 units with sleeps. It first waits until the secrets name is on the bus,
    // then requests an unlock and reads the collection's Locked property, and it succeeds once
    // that reads false.
    bool unlocked = waitUntil(
        [&] {
            if (!connection.interface()->isServiceRegistered(kSecrets)) {
                return false;
            }
            // Its result is ignored; only the Locked property read after it decides.
            unlockKeyring();
            QDBusMessage reply = call(
                connection, kLogin, QStringLiteral("org.freedesktop.DBus.Properties"),
                QStringLiteral("Get"),
                {QStringLiteral("org.freedesktop.Secret.Collection"), QStringLiteral("Locked")});
            // A Properties.Get reply wraps the value in a variant, so the boolean is unwrapped
            // from QDBusVariant; an error reply counts as still locked.
            return reply.type() == QDBusMessage::ReplyMessage &&
                   !reply.arguments().value(0).value<QDBusVariant>().variant().toBool();
        },
        20, Waiting::sleeping);
    if (!unlocked) {
        QFile log(keyringLog);
        // If the log cannot be opened, readAll yields nothing and the failure message simply ends
        // without it.
        log.open(QIODevice::ReadOnly);
        ADD_FAILURE() << "no unlocked login collection on the session bus; gnome-keyring said: "
                      << log.readAll().toStdString();
    }
    return unlocked;
}

bool AppSession::lockKeyring() const {
    // Lock takes a list of object paths, and only the login collection is passed. Any normal reply
    // is taken as success without looking at its return values.
    QDBusMessage reply =
        call(bus(), kServicePath, kServiceInterface, QStringLiteral("Lock"),
             {QVariant::fromValue(QList<QDBusObjectPath>{QDBusObjectPath(kLogin)})});
    return reply.type() == QDBusMessage::ReplyMessage;
}

bool AppSession::unlockKeyring() const {
    // The same call as lockKeyring with Unlock; startKeyring also issues it on every poll.
    QDBusMessage reply =
        call(bus(), kServicePath, kServiceInterface, QStringLiteral("Unlock"),
             {QVariant::fromValue(QList<QDBusObjectPath>{QDBusObjectPath(kLogin)})});
    return reply.type() == QDBusMessage::ReplyMessage;
}

namespace {

// Both searching and planting use these attributes: the schema name, with service as "server" and
// key as "user".
QMap<QString, QString> qtKeychainAttributes(const QString& service, const QString& key) {
    return {{QStringLiteral("xdg:schema"), QStringLiteral("org.qt.keychain")},
            {QStringLiteral("server"), service},
            {QStringLiteral("user"), key}};
}

// The plain algorithm takes an empty string as input and moves secrets unencrypted. The session
// path is the reply's second argument, so an error reply yields an empty path.
QDBusObjectPath openPlainSession(const QDBusConnection& bus) {
    QDBusMessage reply =
        call(bus, kServicePath, kServiceInterface, QStringLiteral("OpenSession"),
             {QStringLiteral("plain"), QVariant::fromValue(QDBusVariant(QVariant(QString())))});
    return reply.arguments().value(1).value<QDBusObjectPath>();
}

} // namespace

QStringList AppSession::keyringSecrets(const QString& service, const QString& key) const {
    // The struct and the string map must be registered with Qt D-Bus before they can be marshalled
    // in the calls below.
    qDBusRegisterMetaType<SecretServiceSecret>();
    qDBusRegisterMetaType<QMap<QString, QString>>();
    QDBusConnection connection = bus();
    QDBusMessage found =
        call(connection, kServicePath, kServiceInterface, QStringLiteral("SearchItems"),
             {QVariant::fromValue(qtKeychainAttributes(service, key))});
    if (found.type() != QDBusMessage::ReplyMessage) {
        ADD_FAILURE() << "SearchItems failed: " << found.errorMessage().toStdString();
        return {};
    }
    // SearchItems replies with the unlocked item paths and then the locked ones; both lists are
    // read, in that order.
    QList<QDBusObjectPath> items = qdbus_cast<QList<QDBusObjectPath>>(found.arguments().value(0)) +
                                   qdbus_cast<QList<QDBusObjectPath>>(found.arguments().value(1));
    // A single plain session serves every GetSecret below.
    QDBusObjectPath session = openPlainSession(connection);
    QStringList secrets;
    for (const QDBusObjectPath& item : items) {
        QDBusMessage secret =
            call(connection, item.path(), QStringLiteral("org.freedesktop.Secret.Item"),
                 QStringLiteral("GetSecret"), {QVariant::fromValue(session)});
        // A failing item is reported and skipped, so the result can be shorter than the list of
        // items found.
        if (secret.type() != QDBusMessage::ReplyMessage) {
            ADD_FAILURE() << "GetSecret failed: " << secret.errorMessage().toStdString();
            continue;
        }
        // GetSecret returns the struct as a D-Bus argument, and only its value bytes are kept,
        // decoded as UTF-8. When nothing matched, the list is empty.
        secrets.append(QString::fromUtf8(
            qdbus_cast<SecretServiceSecret>(secret.arguments().value(0).value<QDBusArgument>())
                .value));
    }
    return secrets;
}

bool AppSession::plantKeyringText(const QString& service, const QString& key,
                                  const QString& text) const {
    qDBusRegisterMetaType<SecretServiceSecret>();
    qDBusRegisterMetaType<QMap<QString, QString>>();
    QDBusConnection connection = bus();
    QMap<QString, QString> attributes = qtKeychainAttributes(service, key);
    // type=plaintext is added on top of the search attributes, so keyringSecrets still finds the
    // item by schema, server and user.
    attributes.insert(QStringLiteral("type"), QStringLiteral("plaintext"));
    QVariantMap properties{{QStringLiteral("org.freedesktop.Secret.Item.Label"), service},
                           {QStringLiteral("org.freedesktop.Secret.Item.Attributes"),
                            QVariant::fromValue(attributes)}};
    // The item's parameters stay empty, as the plain session needs, and its content type is
    // text/plain.
    SecretServiceSecret secret{
        openPlainSession(connection), {}, text.toUtf8(), QStringLiteral("text/plain")};
    // The final true is CreateItem's replace flag: an item with the same attributes is overwritten
    // rather than duplicated.
    QDBusMessage reply =
        call(connection, kLogin, QStringLiteral("org.freedesktop.Secret.Collection"),
             QStringLiteral("CreateItem"), {properties, QVariant::fromValue(secret), true});
    if (reply.type() != QDBusMessage::ReplyMessage) {
        ADD_FAILURE() << "CreateItem failed: " << reply.errorMessage().toStdString();
        return false;
    }
    return true;
}

} // namespace nimbral::test
