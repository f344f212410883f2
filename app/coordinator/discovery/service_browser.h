#pragma once

#include <QString>
#include <QtGlobal>

#include <functional>

namespace nimbral {

// Browses one DNS-SD service type on the local network and resolves every instance it
// finds. The real one talks to avahi-daemon; tests put a fake in its place.
//
// Promises every implementation keeps:
// - every callback runs on the main thread, from the event loop, never from inside start()
//   or stop();
// - a name is reported once per resolution answer: at first, and again whenever its
//   address changes, until it is removed; `host` holds the addresses to connect to, in the
//   order to try them, separated by commas (numeric addresses, IPv4 first, an IPv6
//   link-local one with "%interface"), empty when the answer had none;
// - onRemoved comes once when the last instance of a name is gone, also for a name that
//   never resolved; no answer for a removed name arrives afterwards;
// - onCannotSearch comes whenever browsing becomes impossible (no daemon, the daemon went
//   away, the browser failed); the browser keeps trying and reports names again once it
//   can browse;
// - after stop() no callback runs.
//
// The owner installs the callbacks before start(); a callback that holds the owner does so
// weakly. An empty std::function is treated like the do-nothing default.
class ServiceBrowser {
public:
    using ResolvedCallback =
        std::function<void(const QString& name, const QString& host, quint16 port)>;
    using RemovedCallback = std::function<void(const QString& name)>;
    using CannotSearchCallback = std::function<void()>;

    virtual ~ServiceBrowser() = default;

    ResolvedCallback onResolved = [](const QString&, const QString&, quint16) {
    };
    RemovedCallback onRemoved = [](const QString&) {
    };
    CannotSearchCallback onCannotSearch = [] {
    };

    // Starts browsing for `type` (such as "_dyson_mqtt._tcp") in `domain` (such as "local").
    virtual void start(const QString& type, const QString& domain) = 0;
    // Stops browsing and every resolution.
    virtual void stop() = 0;

protected:
    ServiceBrowser() = default;
    ServiceBrowser(const ServiceBrowser&) = delete;
    ServiceBrowser& operator=(const ServiceBrowser&) = delete;
};

} // namespace nimbral
