#pragma once

#include <QDBusAbstractInterface>
#include <QDBusConnection>
#include <QString>

namespace nimbral {

// The two signals of the freedesktop notification service. Connected through Qt's D-Bus
// layer by service name, so that only signals sent by the name's current owner arrive.
// Makes no call of its own to the service.
class NotificationsProxy final : public QDBusAbstractInterface {
    Q_OBJECT

public:
    static constexpr const char* kService = "org.freedesktop.Notifications";
    static constexpr const char* kPath = "/org/freedesktop/Notifications";
    static constexpr const char* kInterface = "org.freedesktop.Notifications";

    NotificationsProxy(const QDBusConnection& bus, QObject* parent)
        : QDBusAbstractInterface(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                                 kInterface, bus, parent) {}

Q_SIGNALS:
    void NotificationClosed(uint id, uint reason);
    void ActionInvoked(uint id, const QString& actionKey);
};

} // namespace nimbral
