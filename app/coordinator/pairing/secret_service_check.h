#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace nimbral {

// Asks the Secret Service itself whether "no such item" really means nothing is stored.
// The keyring library answers a lookup with "not found" also when there is no Secret Service
// at all or when the item sits in a locked collection; either must surface as an error, or a
// locked keyring would look like a first launch. Asynchronous, on the session bus.
class SecretServiceCheck {
public:
    // Calls `done` once, later, on the main thread: nothing when the service runs, has no
    // matching locked item and its default collection is unlocked (or absent); otherwise the
    // keyring error number to report (AccessDenied when locked, NoBackendAvailable when there
    // is no service). Dropped when `context` goes.
    static void confirmNothingStored(QObject* context, const QString& service, const QString& key,
                                     std::function<void(std::optional<int> error)> done);
};

} // namespace nimbral
