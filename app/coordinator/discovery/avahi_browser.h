#pragma once

#include "app/coordinator/discovery/avahi_qt_poll.h"
#include "app/coordinator/discovery/service_browser.h"
#include "core/util/task_scheduler.h"

#include <avahi-client/client.h>
#include <avahi-client/lookup.h>

#include <QSet>
#include <QString>

#include <map>
#include <memory>
#include <utility>

namespace nimbral {

// DNS-SD browsing through avahi-daemon, on the main thread's event loop.
//
// Avahi reports each instance of a name per interface and protocol; a name counts as found
// at its first instance and as gone at its last. Each listed name has a resolver per address
// family, and the host it reports holds every address they found, IPv4 first, separated by
// commas; one of them must answer within 8 s; once it has, it stays open, so that a new address
// replaces the old one. A resolution that fails or comes late is tried again 30 s later for as long
// as the name is listed, so that one lost answer does not hide a purifier until it announces itself
// again. Removing a name frees its resolver: no late answer brings it back.
//
// When avahi-daemon is missing or goes away, or the browser fails, it reports that it
// cannot search and waits for the daemon with a new client; once it browses again, names
// from before that are not announced again within the resolve deadline are removed.
class AvahiBrowser final : public ServiceBrowser {
public:
    static constexpr double kResolveDeadline = 8.0;
    static constexpr double kResolveRetry = 30.0;
    // Before a new client after a failure that is not the daemon going away, so that a
    // browser that fails at once does not spin.
    static constexpr double kFailureRetry = 5.0;
    // Before a new client when none could be made (no system bus): nothing tells when one
    // appears.
    static constexpr double kNoClientRetry = 30.0;

    explicit AvahiBrowser(TaskScheduler& scheduler = TaskScheduler::main());
    ~AvahiBrowser() override;

    void start(const QString& type, const QString& domain) override;
    void stop() override;

private:
    struct Name {
        QSet<std::pair<AvahiIfIndex, AvahiProtocol>> instances;
        // One resolver per address family: a purifier may have both, and its broker may
        // listen on only one of them.
        AvahiServiceResolver* resolver = nullptr;  // IPv4
        AvahiServiceResolver* resolver6 = nullptr; // IPv6
        QString address;                           // the IPv4 answer's
        QString address6;                          // the IPv6 answer's
        bool answered = false;
        // Listed before the client was replaced and not announced since.
        bool unconfirmed = false;
        TaskScheduler::TaskId deadline = 0;
        TaskScheduler::TaskId retry = 0;
    };

    static void clientCallback(AvahiClient* client, AvahiClientState state, void* self);
    static void browseCallback(::AvahiServiceBrowser* browser, AvahiIfIndex interface,
                               AvahiProtocol protocol, AvahiBrowserEvent event, const char* name,
                               const char* type, const char* domain, AvahiLookupResultFlags flags,
                               void* self);
    static void resolveCallback(AvahiServiceResolver* resolver, AvahiIfIndex interface,
                                AvahiProtocol protocol, AvahiResolverEvent event, const char* name,
                                const char* type, const char* domain, const char* hostName,
                                const AvahiAddress* address, uint16_t port, AvahiStringList* txt,
                                AvahiLookupResultFlags flags, void* self);

    void clientState(AvahiClient* client, AvahiClientState state);
    void browsed(AvahiIfIndex interface, AvahiProtocol protocol, AvahiBrowserEvent event,
                 const QString& name);
    void resolvedEvent(AvahiServiceResolver* resolver, AvahiIfIndex interface,
                       AvahiResolverEvent event, const QString& name, const char* hostName,
                       const AvahiAddress* address, uint16_t port);

    void newClient();
    void replaceClient(double delay);
    void freeClient();
    void ensureBrowser(AvahiClient* client);
    void resolve(const QString& name);
    void resolutionFailed(const QString& name);
    void freeResolvers(Name& entry);
    void forget(const QString& name);
    // Reports that browsing is impossible and tries a new client after `retryDelay`.
    void failed(const char* what, int error, double retryDelay);
    void schedulePrune();
    void reportCannotSearch();
    void cancel(TaskScheduler::TaskId& task);

    TaskScheduler& scheduler_;
    AvahiQtPoll poll_;
    QString type_;
    QString domain_;
    bool running_ = false;
    AvahiClient* client_ = nullptr;
    ::AvahiServiceBrowser* browser_ = nullptr;
    bool cannotSearchReported_ = false;
    TaskScheduler::TaskId restart_ = 0;
    TaskScheduler::TaskId prune_ = 0;
    std::map<QString, Name> names_;
    std::shared_ptr<char> life_ = std::make_shared<char>();
};

} // namespace nimbral
