#pragma once

#include <QDBusConnection>
#include <QStringList>

namespace nimbral {

// Tells the running panel hosts that some controls show something new, by the session-bus
// signal Reload(as kinds) on the app's object path. Fire and forget: nobody answers, and
// with no bus nothing is sent, which is no failure (no host could be listening either).
class ControlReloader {
public:
    // Sends on the session bus of the process.
    ControlReloader();
    explicit ControlReloader(const QDBusConnection& bus);

    // Emits one Reload naming `kinds`; an empty list sends nothing. True when the signal
    // was handed to the bus.
    bool reload(const QStringList& kinds) const;

    // Reload of every kind, the open control included: after a confirmed change.
    bool reloadAllControls() const;

private:
    QDBusConnection bus_;
};

} // namespace nimbral
