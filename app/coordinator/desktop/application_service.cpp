/*
 * Puts the app on the session bus: registerOnSessionBus exports this object's scriptable slots at
 * kPath and then claims kName, and Activate hands each call's platform data to the callback given
 * at construction. registered_ is set only when both steps succeed, and only then does the
 * destructor remove the export and release the name.
 */
#include "app/coordinator/desktop/application_service.h"

#include "app/coordinator/coordinator_log.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusError>

namespace nimbral {

ApplicationService::ApplicationService(std::function<void(const QVariantMap&)> activate,
                                       QObject* parent)
    : QObject(parent), activate_(std::move(activate)) {}

ApplicationService::~ApplicationService() {
    // A failed registration has already removed its own export, so there is nothing to undo here.
    if (registered_) {
        QDBusConnection bus = QDBusConnection::sessionBus();
        bus.unregisterObject(QString::fromLatin1(kPath));
        bus.unregisterService(QString::fromLatin1(kName));
    }
}

bool ApplicationService::registerOnSessionBus() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        qCInfo(lcApp).noquote() << "No session bus; the app cannot be activated from outside:"
                                << bus.lastError().message();
        return false;
    }
    if (!bus.registerObject(QString::fromLatin1(kPath), this,
                            QDBusConnection::ExportScriptableSlots)) {
        qCWarning(lcApp).noquote()
            << "Cannot export the application object:" << bus.lastError().message();
        return false;
    }
    // Not queued behind another owner: the bridge lock already makes this the only copy, so
    // a current owner is something else, and the app runs on without the name.
    QDBusConnectionInterface* interface = bus.interface();
    QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply = interface->registerService(
        QString::fromLatin1(kName), QDBusConnectionInterface::DontQueueService,
        QDBusConnectionInterface::DontAllowReplacement);
    // Any answer other than ServiceRegistered, for example a name already owned, counts as failure
    // and withdraws the export, so the object is exported only while the name is held.
    if (!reply.isValid() || reply.value() != QDBusConnectionInterface::ServiceRegistered) {
        qCWarning(lcApp).noquote() << "The bus name" << kName << "is taken; activation goes"
                                   << "elsewhere" << reply.error().message();
        bus.unregisterObject(QString::fromLatin1(kPath));
        return false;
    }
    registered_ = true;
    return true;
}

void ApplicationService::Activate(const QVariantMap& platformData) {
    activate_(platformData);
}

} // namespace nimbral
