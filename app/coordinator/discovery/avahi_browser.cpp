#include "app/coordinator/discovery/avahi_browser.h"

#include "app/coordinator/coordinator_log.h"

#include <avahi-common/address.h>
#include <avahi-common/error.h>

#include <net/if.h>

#include <QStringList>

#include <algorithm>
#include <vector>

namespace nimbral {
namespace {

// fe80::/10: only meaningful together with the interface it was seen on.
bool linkLocal(const AvahiAddress& address) {
    return address.proto == AVAHI_PROTO_INET6 && address.data.ipv6.address[0] == 0xfe &&
           (address.data.ipv6.address[1] & 0xc0) == 0x80;
}

// The address to connect to; empty when the answer names no host.
QString hostOf(AvahiIfIndex interface, const char* hostName, const AvahiAddress* address) {
    if (!hostName || !*hostName || !address) {
        return {};
    }
    char text[AVAHI_ADDRESS_STR_MAX] = {};
    if (!avahi_address_snprint(text, sizeof text, address)) {
        return {};
    }
    QString host = QString::fromLatin1(text);
    if (linkLocal(*address)) {
        char name[IF_NAMESIZE] = {};
        if (interface < 0 || !if_indextoname(static_cast<unsigned>(interface), name)) {
            return {};
        }
        host += QLatin1Char('%') + QString::fromLocal8Bit(name);
    }
    return host;
}

} // namespace

AvahiBrowser::AvahiBrowser(TaskScheduler& scheduler) : scheduler_(scheduler) {}

AvahiBrowser::~AvahiBrowser() {
    stop();
}

void AvahiBrowser::start(const QString& type, const QString& domain) {
    if (running_) {
        return;
    }
    type_ = type;
    domain_ = domain;
    running_ = true;
    cannotSearchReported_ = false;
    newClient();
}

void AvahiBrowser::stop() {
    running_ = false;
    cancel(restart_);
    freeClient();
    names_.clear();
}

void AvahiBrowser::cancel(TaskScheduler::TaskId& task) {
    if (task != 0) {
        scheduler_.cancel(task);
        task = 0;
    }
}

// ---------------------------------------------------------------------------------------
// Client

void AvahiBrowser::newClient() {
    int error = 0;
    // NO_FAIL: without a daemon the client waits for one instead of failing.
    AvahiClient* client = avahi_client_new(poll_.poll(), AVAHI_CLIENT_NO_FAIL,
                                           &AvahiBrowser::clientCallback, this, &error);
    if (!client) {
        // No system bus at all: nothing to wait on, so look again now and then.
        failed("Avahi client failed:", error, kNoClientRetry);
        return;
    }
    client_ = client;
    // The state callback may have run inside avahi_client_new, before client_ was set.
    clientState(client, avahi_client_get_state(client));
}

void AvahiBrowser::freeClient() {
    for (auto& [name, entry] : names_) {
        // Freeing the client frees its resolvers; only forget them, and the timers.
        entry.resolver = nullptr;
        entry.resolver6 = nullptr;
        entry.answered = false;
        cancel(entry.deadline);
        cancel(entry.retry);
    }
    browser_ = nullptr;
    cancel(prune_);
    if (client_) {
        avahi_client_free(client_);
        client_ = nullptr;
    }
}

// Never in place: the failure is reported from inside the client's own dispatch.
void AvahiBrowser::replaceClient(double delay) {
    if (restart_ != 0 || !running_) {
        return;
    }
    const std::weak_ptr<char> life = life_;
    restart_ = scheduler_.schedule(delay, [this, life] {
        if (life.expired()) {
            return;
        }
        restart_ = 0;
        freeClient();
        // The new client announces again what is still there, instance by instance.
        for (auto& [name, entry] : names_) {
            entry.unconfirmed = true;
            entry.instances.clear();
        }
        if (running_) {
            newClient();
        }
    });
}

void AvahiBrowser::clientCallback(AvahiClient* client, AvahiClientState state, void* self) {
    static_cast<AvahiBrowser*>(self)->clientState(client, state);
}

void AvahiBrowser::clientState(AvahiClient* client, AvahiClientState state) {
    if (!running_ || restart_ != 0 || (client_ && client != client_)) {
        return;
    }
    switch (state) {
    case AVAHI_CLIENT_S_RUNNING:
    case AVAHI_CLIENT_S_REGISTERING:
    case AVAHI_CLIENT_S_COLLISION:
        ensureBrowser(client);
        break;
    case AVAHI_CLIENT_CONNECTING:
        qCInfo(lcDiscovery) << "Waiting for avahi-daemon";
        reportCannotSearch();
        break;
    case AVAHI_CLIENT_FAILURE: {
        const int error = avahi_client_errno(client);
        // The daemon went away: a new client waits for it to come back. Anything else:
        // try again after a pause.
        failed("Avahi client failed:", error,
               error == AVAHI_ERR_DISCONNECTED ? 0.0 : kFailureRetry);
        break;
    }
    }
}

void AvahiBrowser::ensureBrowser(AvahiClient* client) {
    if (browser_) {
        return;
    }
    const QByteArray type = type_.toUtf8();
    const QByteArray domain = domain_.toUtf8();
    browser_ = avahi_service_browser_new(
        client, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, type.constData(), domain.constData(),
        static_cast<AvahiLookupFlags>(0), &AvahiBrowser::browseCallback, this);
    if (!browser_) {
        failed("Avahi browser failed:", avahi_client_errno(client), kFailureRetry);
        return;
    }
    cannotSearchReported_ = false;
    qCInfo(lcDiscovery) << "Browsing for" << type_ << "in" << domain_;
    schedulePrune();
}

// After a new client, names from before that are not announced again within the resolve
// deadline are gone: nothing else would ever say so. A fresh daemon needs a moment to hear
// from everything on the network, so the browser's own "all for now" is too early.
void AvahiBrowser::schedulePrune() {
    cancel(prune_);
    const bool any = std::any_of(names_.begin(), names_.end(),
                                 [](const auto& entry) { return entry.second.unconfirmed; });
    if (!any) {
        return;
    }
    const std::weak_ptr<char> life = life_;
    prune_ = scheduler_.schedule(kResolveDeadline, [this, life] {
        if (life.expired()) {
            return;
        }
        prune_ = 0;
        std::vector<QString> gone;
        for (const auto& [listed, entry] : names_) {
            if (entry.unconfirmed) {
                gone.push_back(listed);
            }
        }
        for (const QString& listed : gone) {
            forget(listed);
        }
    });
}

void AvahiBrowser::failed(const char* what, int error, double retryDelay) {
    // Said once per spell; the attempts that follow only at debug level.
    if (cannotSearchReported_) {
        qCDebug(lcDiscovery) << what << avahi_strerror(error);
    } else {
        qCWarning(lcDiscovery) << what << avahi_strerror(error);
    }
    reportCannotSearch();
    replaceClient(retryDelay);
}

void AvahiBrowser::reportCannotSearch() {
    // Once per spell: a client waiting for the daemon reports its state more than once.
    if (cannotSearchReported_) {
        return;
    }
    cannotSearchReported_ = true;
    // Never from inside start(): the owner hears of it from the event loop.
    const std::weak_ptr<char> life = life_;
    scheduler_.schedule(0.0, [this, life] {
        if (!life.expired() && running_) {
            const auto notify = onCannotSearch;
            notify();
        }
    });
}

// ---------------------------------------------------------------------------------------
// Names

void AvahiBrowser::browseCallback(::AvahiServiceBrowser* browser, AvahiIfIndex interface,
                                  AvahiProtocol protocol, AvahiBrowserEvent event, const char* name,
                                  const char*, const char*, AvahiLookupResultFlags, void* self) {
    auto* me = static_cast<AvahiBrowser*>(self);
    if (browser != me->browser_) {
        return;
    }
    me->browsed(interface, protocol, event, name ? QString::fromUtf8(name) : QString());
}

void AvahiBrowser::browsed(AvahiIfIndex interface, AvahiProtocol protocol, AvahiBrowserEvent event,
                           const QString& name) {
    if (!running_ || restart_ != 0) {
        return;
    }
    switch (event) {
    case AVAHI_BROWSER_NEW: {
        Name& entry = names_[name];
        entry.unconfirmed = false;
        const bool first = entry.instances.isEmpty();
        entry.instances.insert({interface, protocol});
        if (first || (!entry.resolver && !entry.resolver6 && entry.retry == 0)) {
            resolve(name);
        }
        break;
    }
    case AVAHI_BROWSER_REMOVE: {
        const auto it = names_.find(name);
        if (it == names_.end()) {
            break;
        }
        it->second.instances.remove({interface, protocol});
        if (it->second.instances.isEmpty()) {
            forget(name);
        }
        break;
    }
    case AVAHI_BROWSER_ALL_FOR_NOW:
    case AVAHI_BROWSER_CACHE_EXHAUSTED:
        break;
    case AVAHI_BROWSER_FAILURE:
        failed("Avahi browser failed:", avahi_client_errno(client_), kFailureRetry);
        break;
    }
}

void AvahiBrowser::forget(const QString& name) {
    const auto it = names_.find(name);
    if (it == names_.end()) {
        return;
    }
    freeResolvers(it->second);
    cancel(it->second.deadline);
    cancel(it->second.retry);
    names_.erase(it);
    const auto notify = onRemoved;
    notify(name);
}

void AvahiBrowser::resolve(const QString& name) {
    Name& entry = names_.at(name);
    cancel(entry.retry);
    if (entry.resolver || entry.resolver6) {
        return;
    }
    const QByteArray utf8 = name.toUtf8();
    const QByteArray type = type_.toUtf8();
    const QByteArray domain = domain_.toUtf8();
    // The daemon looks for the address on the mDNS transport its service answer came by.
    // Responders publish AAAA records on both transports but A records on IPv4 alone (Avahi's
    // publish-a-on-ipv6 is off by default), so an IPv4 address is asked for over IPv4: over
    // IPv6 the resolver would wait in vain.
    const auto resolver = [&](AvahiProtocol transport, AvahiProtocol family) {
        return avahi_service_resolver_new(client_, AVAHI_IF_UNSPEC, transport, utf8.constData(),
                                          type.constData(), domain.constData(), family,
                                          static_cast<AvahiLookupFlags>(0),
                                          &AvahiBrowser::resolveCallback, this);
    };
    entry.address.clear();
    entry.address6.clear();
    entry.resolver = resolver(AVAHI_PROTO_INET, AVAHI_PROTO_INET);
    entry.resolver6 = resolver(AVAHI_PROTO_UNSPEC, AVAHI_PROTO_INET6);
    if (!entry.resolver && !entry.resolver6) {
        qCInfo(lcDiscovery) << "Avahi refused to resolve" << name << ":"
                            << avahi_strerror(avahi_client_errno(client_));
        resolutionFailed(name);
        return;
    }
    entry.answered = false;
    const std::weak_ptr<char> life = life_;
    entry.deadline = scheduler_.schedule(kResolveDeadline, [this, life, name] {
        if (life.expired()) {
            return;
        }
        const auto it = names_.find(name);
        if (it == names_.end()) {
            return;
        }
        it->second.deadline = 0;
        if (!it->second.answered) {
            qCInfo(lcDiscovery) << "No resolution of" << name << "in time";
            resolutionFailed(name);
        }
    });
}

// The resolver is dropped (a late answer cannot arrive) and tried again later while the
// name is listed.
void AvahiBrowser::resolutionFailed(const QString& name) {
    const auto it = names_.find(name);
    if (it == names_.end()) {
        return;
    }
    Name& entry = it->second;
    freeResolvers(entry);
    entry.answered = false;
    cancel(entry.deadline);
    cancel(entry.retry);
    const std::weak_ptr<char> life = life_;
    entry.retry = scheduler_.schedule(kResolveRetry, [this, life, name] {
        if (life.expired()) {
            return;
        }
        const auto found = names_.find(name);
        if (found != names_.end() && running_ && client_ && restart_ == 0) {
            found->second.retry = 0;
            resolve(name);
        }
    });
}

void AvahiBrowser::freeResolvers(Name& entry) {
    for (AvahiServiceResolver** resolver : {&entry.resolver, &entry.resolver6}) {
        if (*resolver) {
            avahi_service_resolver_free(*resolver);
            *resolver = nullptr;
        }
    }
}

void AvahiBrowser::resolveCallback(AvahiServiceResolver* resolver, AvahiIfIndex interface,
                                   AvahiProtocol, AvahiResolverEvent event, const char* name,
                                   const char*, const char*, const char* hostName,
                                   const AvahiAddress* address, uint16_t port, AvahiStringList*,
                                   AvahiLookupResultFlags, void* self) {
    static_cast<AvahiBrowser*>(self)->resolvedEvent(resolver, interface, event,
                                                    name ? QString::fromUtf8(name) : QString(),
                                                    hostName, address, port);
}

void AvahiBrowser::resolvedEvent(AvahiServiceResolver* resolver, AvahiIfIndex interface,
                                 AvahiResolverEvent event, const QString& name,
                                 const char* hostName, const AvahiAddress* address, uint16_t port) {
    const auto it = names_.find(name);
    if (!running_ || it == names_.end() || !resolver) {
        return;
    }
    Name& entry = it->second;
    const bool inet6 = resolver == entry.resolver6;
    if (!inet6 && resolver != entry.resolver) {
        return;
    }
    if (event == AVAHI_RESOLVER_FAILURE) {
        // A family the purifier has no address in fails on its own; the name fails when
        // neither family found anything.
        avahi_service_resolver_free(resolver);
        (inet6 ? entry.resolver6 : entry.resolver) = nullptr;
        if (!entry.resolver && !entry.resolver6 && !entry.answered) {
            qCInfo(lcDiscovery) << "Resolution of" << name
                                << "failed:" << avahi_strerror(avahi_client_errno(client_));
            resolutionFailed(name);
        }
        return;
    }
    entry.answered = true;
    cancel(entry.deadline);
    (inet6 ? entry.address6 : entry.address) = hostOf(interface, hostName, address);
    QStringList addresses;
    for (const QString& each : {entry.address, entry.address6}) {
        if (!each.isEmpty()) {
            addresses.append(each);
        }
    }
    const auto notify = onResolved;
    notify(name, addresses.join(QLatin1Char(',')), port);
}

} // namespace nimbral
