#pragma once

#include "app/coordinator/notifications/notification_server.h"

#include <QDBusConnection>
#include <QObject>
#include <QSet>

class NotificationsProxy; // generated from org.freedesktop.Notifications.xml

namespace nimbral {

// Notifications through the freedesktop service "org.freedesktop.Notifications" on the
// session bus. Every call to the service is asynchronous, so a slow or hung service never
// holds up the main thread. There is no per-app permission on Linux: notifications count
// as allowed when the service answers GetServerInformation within 5 s.
//
// The service broadcasts ActionInvoked and NotificationClosed to every listener, so both
// are taken only from the current owner of the service name and only for ids this run
// received from it; a new owner (the service restarted) cannot know the old ids, which are
// then forgotten.
class DBusNotificationServer final : public QObject, public NotificationServer {
    Q_OBJECT

public:
    static constexpr int kProbeTimeoutMs = 5000;

    explicit DBusNotificationServer(QObject* parent = nullptr);
    DBusNotificationServer(const QDBusConnection& bus, QObject* parent);
    ~DBusNotificationServer() override;

    void probe(std::function<void(bool available)> done) override;
    void post(const QString& title, const QString& body) override;
    void closePosted() override;

    // Whether `id` is one of this run's notifications that may still be open.
    bool isPosted(quint32 id) const { return ids_.contains(id); }

private:
    void posted(quint32 id, quint64 closeRound);
    void close(quint32 id);
    void actionInvoked(uint id, const QString& actionKey);
    void notificationClosed(uint id, uint reason);

    QDBusConnection bus_;
    NotificationsProxy* proxy_ = nullptr;
    QSet<quint32> ids_;
    // Counts closePosted() calls, so that a post answered after one is closed at once.
    quint64 closeRound_ = 0;
};

} // namespace nimbral
