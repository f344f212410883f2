/*
 * Confirms a keyring "not found" with a chain of asynchronous Secret Service calls on the session
 * bus. SearchItems, with the service and key as the server and user attributes, reports any
 * matching items in locked collections. If there are none, ReadAlias finds the default collection,
 * whose Locked property is then read. Each reply is handled through whenAnswered on `context`. The
 * first failure ends the chain with a keyring error number, and reaching the end yields no error.
 */
#include "app/coordinator/pairing/secret_service_check.h"

#include "app/coordinator/coordinator_log.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QMap>

#include <qt6keychain/keychain.h>

#include <memory>

namespace nimbral {

namespace {

const QString kSecrets = QStringLiteral("org.freedesktop.secrets");
const QString kServicePath = QStringLiteral("/org/freedesktop/secrets");
const QString kServiceInterface = QStringLiteral("org.freedesktop.Secret.Service");

using Done = std::function<void(std::optional<int>)>;

// Runs `then` with the reply of an asynchronous call, on the main thread.
void whenAnswered(QObject* context, const QDBusMessage& message,
                  std::function<void(const QDBusMessage&)> then) {
    // Waits up to 10000 ms; a timeout comes back as an error reply like any other failed call.
    QDBusPendingCall pending = QDBusConnection::sessionBus().asyncCall(message, 10000);
    auto* watcher = new QDBusPendingCallWatcher(pending, context);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context,
                     [then = std::move(then)](QDBusPendingCallWatcher* finished) {
                         // deleteLater, not delete, because the watcher is still emitting
                         // finished.
                         finished->deleteLater();
                         then(finished->reply());
                     });
}

void checkDefaultCollection(QObject* context, const QString& collection, Done done) {
    QDBusMessage get = QDBusMessage::createMethodCall(
        kSecrets, collection, QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("Get"));
    get.setArguments(
        {QStringLiteral("org.freedesktop.Secret.Collection"), QStringLiteral("Locked")});
    whenAnswered(context, get, [done](const QDBusMessage& reply) {
        // Any non-reply, including an error or a timeout, counts as locked, so an unknown state is
        // reported as AccessDenied rather than as nothing stored.
        bool locked = reply.type() != QDBusMessage::ReplyMessage ||
                      reply.arguments().value(0).value<QDBusVariant>().variant().toBool();
        if (locked) {
            qCWarning(lcKeyring) << "The default keyring collection is locked";
            done(QKeychain::AccessDenied);
            return;
        }
        done(std::nullopt);
    });
}

} // namespace

void SecretServiceCheck::confirmNothingStored(QObject* context, const QString& service,
                                              const QString& key, Done done) {
    // Registers the string map type so it can be marshalled as the attribute dictionary argument
    // of SearchItems.
    qDBusRegisterMetaType<QMap<QString, QString>>();
    QDBusMessage search = QDBusMessage::createMethodCall(kSecrets, kServicePath, kServiceInterface,
                                                         QStringLiteral("SearchItems"));
    QMap<QString, QString> attributes{{QStringLiteral("server"), service},
                                      {QStringLiteral("user"), key}};
    search.setArguments({QVariant::fromValue(attributes)});
    whenAnswered(context, search, [context, done](const QDBusMessage& reply) {
        if (reply.type() != QDBusMessage::ReplyMessage) {
            qCWarning(lcKeyring).noquote()
                << "No Secret Service answers on the session bus:" << reply.errorMessage();
            done(QKeychain::NoBackendAvailable);
            return;
        }
        // SearchItems answers with unlocked and locked paths; the second list holds the locked
        // ones, and any entry there means the item exists but cannot be read.
        auto locked = qdbus_cast<QList<QDBusObjectPath>>(reply.arguments().value(1));
        if (!locked.isEmpty()) {
            qCWarning(lcKeyring) << "The pairing is in a locked keyring collection";
            done(QKeychain::AccessDenied);
            return;
        }
        QDBusMessage alias = QDBusMessage::createMethodCall(
            kSecrets, kServicePath, kServiceInterface, QStringLiteral("ReadAlias"));
        alias.setArguments({QStringLiteral("default")});
        whenAnswered(context, alias, [context, done](const QDBusMessage& aliasReply) {
            QString path = aliasReply.arguments().value(0).value<QDBusObjectPath>().path();
            // A path of "/" is how the service answers that the alias is not set.
            if (aliasReply.type() != QDBusMessage::ReplyMessage || path.isEmpty() ||
                path == QLatin1String("/")) {
                // No default collection yet: the first save creates it.
                done(std::nullopt);
                return;
            }
            // From here only the default collection's lock state decides the outcome.
            checkDefaultCollection(context, path, done);
        });
    });
}

} // namespace nimbral
