/*
 * A binding to logind's manager object. The constructor fixes the service, path and interface from
 * the header's constants, and Inhibit forwards its four strings to the D-Bus method of that name.
 */
#include "app/coordinator/system/login_manager_proxy.h"

namespace nimbral {

LoginManagerProxy::LoginManagerProxy(const QDBusConnection& bus, QObject* parent)
    : QDBusAbstractInterface(QLatin1String(kService), QLatin1String(kPath), kInterface, bus,
                             parent) {}

QDBusPendingReply<QDBusUnixFileDescriptor> LoginManagerProxy::Inhibit(const QString& what,
                                                                      const QString& who,
                                                                      const QString& why,
                                                                      const QString& mode) {
    // asyncCall returns at once; the caller watches the pending reply, whose only value is the
    // lock's file descriptor.
    return asyncCall(QStringLiteral("Inhibit"), what, who, why, mode);
}

} // namespace nimbral
