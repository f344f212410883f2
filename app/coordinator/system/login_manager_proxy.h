#pragma once

#include <QDBusAbstractInterface>
#include <QDBusConnection>
#include <QDBusPendingReply>
#include <QDBusUnixFileDescriptor>
#include <QString>

namespace nimbral {

// The part of logind's manager object ("org.freedesktop.login1.Manager" at
// "/org/freedesktop/login1") that the sleep monitor uses. Its D-Bus signal arrives as the Qt
// signal of the same name once something connects to it.
class LoginManagerProxy final : public QDBusAbstractInterface {
    Q_OBJECT

public:
    static constexpr const char* kService = "org.freedesktop.login1";
    static constexpr const char* kPath = "/org/freedesktop/login1";
    static constexpr const char* kInterface = "org.freedesktop.login1.Manager";

    LoginManagerProxy(const QDBusConnection& bus, QObject* parent = nullptr);

    // Takes an inhibitor lock; it holds while the returned descriptor stays open.
    QDBusPendingReply<QDBusUnixFileDescriptor> Inhibit(const QString& what, const QString& who,
                                                       const QString& why, const QString& mode);

Q_SIGNALS:
    // True just before the computer sleeps, false after it woke.
    void PrepareForSleep(bool start);
};

} // namespace nimbral
