#pragma once

#include "tests/support/private_bus.h"
#include "tests/support/scratch_dir.h"

#include <QDBusConnection>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace nimbral::test {

// The desktop session of one app test: its own XDG folders (runtime, config, data, cache,
// state, home), its own D-Bus session bus and, on request, its own gnome-keyring with an
// unlocked, password-less "login" collection as the default. Everything it starts ends with
// it. Child processes get the session through environment(); apply() moves this process
// into it, which only works before anything in the process has touched the session bus.
class AppSession {
public:
    struct Options {
        bool keyring = true;
        // Empty: a password-less login collection, which unlocks again without a prompt.
        // Otherwise the login collection is created with this password; once locked it then
        // stays locked, as no prompt can be shown.
        QString keyringPassword;
    };
    AppSession();
    explicit AppSession(Options options);
    ~AppSession();
    AppSession(const AppSession&) = delete;
    AppSession& operator=(const AppSession&) = delete;

    // False (with the test failed) when the bus or the keyring did not come up.
    bool ready() const { return ready_; }

    QString root() const { return scratch_.path(); }
    QString runtimeDir() const { return root() + QStringLiteral("/runtime"); }
    QString configDir() const { return root() + QStringLiteral("/config"); }
    QString dataDir() const { return root() + QStringLiteral("/data"); }
    QString busAddress() const { return bus_.address(); }
    // The bridge socket the app of this session listens on.
    QString socketPath() const;

    // The environment of a program of this session, offscreen.
    QProcessEnvironment environment() const;
    void apply() const;

    // A connection of the test's own to the session bus, for checks.
    QDBusConnection bus() const;

    // Locks or unlocks the "login" collection over the Secret Service.
    bool lockKeyring() const;
    bool unlockKeyring() const;
    // The secrets stored for (service, key) as the Secret Service lists them: one entry per
    // item, over the service's own D-Bus interface, not through QtKeychain.
    QStringList keyringSecrets(const QString& service, const QString& key) const;
    // Stores raw text under (service, key) the way QtKeychain's libsecret backend does, so
    // that a test can plant a corrupt item.
    bool plantKeyringText(const QString& service, const QString& key, const QString& text) const;

private:
    bool startKeyring(const QString& password);

    ScratchDir scratch_;
    PrivateBus bus_;
    qint64 keyringPid_ = 0;
    bool ready_ = false;
};

} // namespace nimbral::test
