#pragma once

#include "core/identity/app_id.h"

#include <QObject>
#include <QString>
#include <QVariantMap>

#include <functional>

namespace nimbral {

// The app on the session bus: it owns its app id as bus name and answers
// org.freedesktop.Application at the app's object path, so that a launcher click or the
// panel controls bring the running app's window forward instead of starting a second copy.
// Without a bus, or with the name taken, the app runs on without it.
class ApplicationService final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Application")

public:
    static constexpr const char* kName = kAppId;
    static constexpr const char* kPath = kAppObjectPath;

    // Runs for each Activate with the caller's platform data (its activation token).
    explicit ApplicationService(std::function<void(const QVariantMap&)> activate,
                                QObject* parent = nullptr);
    ~ApplicationService() override;

    // Registers the object and asks for the name; false (logged) when either fails.
    bool registerOnSessionBus();

public slots:
    // org.freedesktop.Application. Open and ActivateAction are not offered: the app opens no
    // files and has no desktop actions.
    Q_SCRIPTABLE void Activate(const QVariantMap& platformData);

private:
    std::function<void(const QVariantMap&)> activate_;
    bool registered_ = false;
};

} // namespace nimbral
