#include "app/coordinator/notifications/dbus_notification_server.h"

#include "app/coordinator/coordinator_log.h"
#include "core/identity/app_id.h"
#include "notifications_proxy.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QPointer>
#include <QTimer>
#include <QVariantMap>

#include <memory>

namespace nimbral {
namespace {

// The desktop entry, named by the app id, ties the notification to the installed app (its
// name and icon in the notification list); the action makes a click reach us as
// ActionInvoked. The icon, also named by the app id, is given as well, since many servers
// show only the icon a notification names. The sound is the sound theme's alert for a new
// message, which servers that play sounds play once.
const char* const kAppName = "Nimbral";
const char* const kSound = "message-new-instant";

const char* const kNotificationsService = "org.freedesktop.Notifications";
const char* const kNotificationsPath = "/org/freedesktop/Notifications";

QDBusMessage serviceCall(const char* method) {
    return QDBusMessage::createMethodCall(
        QString::fromLatin1(kNotificationsService), QString::fromLatin1(kNotificationsPath),
        QString::fromLatin1(NotificationsProxy::staticInterfaceName()),
        QString::fromLatin1(method));
}

} // namespace

DBusNotificationServer::DBusNotificationServer(QObject* parent)
    : DBusNotificationServer(QDBusConnection::sessionBus(), parent) {}

DBusNotificationServer::DBusNotificationServer(const QDBusConnection& bus, QObject* parent)
    : QObject(parent), bus_(bus) {
    if (!bus_.isConnected()) {
        qCInfo(lcNotifications) << "no session bus: notifications are unavailable";
        return;
    }
    proxy_ = new NotificationsProxy(QString::fromLatin1(kNotificationsService),
                                    QString::fromLatin1(kNotificationsPath), bus_, this);
    connect(proxy_, &NotificationsProxy::ActionInvoked, this,
            &DBusNotificationServer::actionInvoked);
    connect(proxy_, &NotificationsProxy::NotificationClosed, this,
            &DBusNotificationServer::notificationClosed);
    auto* watcher = new QDBusServiceWatcher(QString::fromLatin1(kNotificationsService), bus_,
                                            QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(watcher, &QDBusServiceWatcher::serviceOwnerChanged, this, [this] {
        // A new service knows nothing of the old one's ids, and the old ones are gone.
        ids_.clear();
    });
}

DBusNotificationServer::~DBusNotificationServer() = default;

void DBusNotificationServer::probe(std::function<void(bool available)> done) {
    if (!bus_.isConnected()) {
        QTimer::singleShot(0, this, [done = std::move(done)] { done(false); });
        return;
    }
    auto* watcher = new QDBusPendingCallWatcher(
        bus_.asyncCall(serviceCall("GetServerInformation"), kProbeTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [done = std::move(done)](QDBusPendingCallWatcher* call) {
                call->deleteLater();
                const bool available = !call->isError();
                if (!available) {
                    qCInfo(lcNotifications).noquote()
                        << "no notification service:" << call->error().name();
                }
                done(available);
            });
}

void DBusNotificationServer::post(const QString& title, const QString& body) {
    if (!bus_.isConnected()) {
        return;
    }
    QDBusMessage call = serviceCall("Notify");
    const QVariantMap hints{{QStringLiteral("desktop-entry"), QString::fromLatin1(kAppId)},
                            {QStringLiteral("sound-name"), QString::fromLatin1(kSound)}};
    call.setArguments({QString::fromLatin1(kAppName), quint32(0), QString::fromLatin1(kAppId),
                       title, body,
                       QStringList{QStringLiteral("default"), QStringLiteral("Open Nimbral")},
                       hints, qint32(-1)});
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
    const quint64 round = closeRound_;
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, round](QDBusPendingCallWatcher* pending) {
                pending->deleteLater();
                const QDBusPendingReply<quint32> reply = *pending;
                if (reply.isError()) {
                    qCInfo(lcNotifications).noquote()
                        << "notification not shown:" << reply.error().name();
                    return;
                }
                posted(reply.value(), round);
            });
}

void DBusNotificationServer::posted(quint32 id, quint64 closeRound) {
    if (closeRound != closeRound_) {
        // Posted before a closePosted() that could not reach it yet.
        close(id);
        return;
    }
    ids_.insert(id);
}

void DBusNotificationServer::closePosted() {
    ++closeRound_;
    const QSet<quint32> ids = std::exchange(ids_, {});
    for (const quint32 id : ids) {
        close(id);
    }
}

void DBusNotificationServer::close(quint32 id) {
    QDBusMessage call = serviceCall("CloseNotification");
    call.setArguments({id});
    // The answer tells nothing we act on; the call is sent without waiting for it.
    bus_.send(call);
}

void DBusNotificationServer::actionInvoked(uint id, const QString&) {
    if (!ids_.contains(id)) {
        return;
    }
    const auto activated = onActivated;
    if (activated) {
        activated();
    }
}

void DBusNotificationServer::notificationClosed(uint id, uint) {
    ids_.remove(id);
}

} // namespace nimbral
