/*
 * Turns the browser's reports into the `nearby` map and the owner's notifications. The constructor
 * hands the browser three callbacks; each holds only a weak copy of `life_`, so one that arrives
 * once this object is destroyed does nothing. `resolved` parses the instance name, filters it, and
 * stores or replaces the entry by serial. `removed` drops it by serial. Both then call `changed`.
 */
#include "app/coordinator/discovery/discovery.h"

#include "app/coordinator/coordinator_log.h"
#include "app/coordinator/devices/device_texts.h"

namespace nimbral {

Discovery::Discovery(std::unique_ptr<ServiceBrowser> browser) : browser_(std::move(browser)) {
    const std::weak_ptr<char> life = life_;
    browser_->onResolved = [this, life](const QString& name, const QString& host, quint16 port) {
        if (!life.expired()) {
            resolved(name, host, port);
        }
    };
    browser_->onRemoved = [this, life](const QString& name) {
        if (!life.expired()) {
            removed(name);
        }
    };
    browser_->onCannotSearch = [this, life] {
        if (life.expired()) {
            return;
        }
        // Called through a copy, so `problem` can be reassigned from inside the call without
        // destroying the function that is running.
        const auto report = problem;
        report(device_texts::discoveryUnavailable());
    };
}

Discovery::~Discovery() {
    // Stopping here means no browser callback runs after this point.
    browser_->stop();
}

void Discovery::start() {
    browser_->start(QLatin1String(kServiceType), QLatin1String(kDomain));
}

void Discovery::stop() {
    browser_->stop();
}

std::optional<Discovery::Name> Discovery::parseName(const QString& instanceName) {
    qsizetype start = 0;
    while (start < instanceName.size() && instanceName.at(start) == QLatin1Char('_')) {
        ++start;
    }
    // A name with nothing but an optional "_" prefix, such as "_438K", has no separator and gives
    // nothing; "438K_" finds one but leaves an empty serial, which the next check rejects.
    const qsizetype separator = instanceName.indexOf(QLatin1Char('_'), start);
    if (separator < 0) {
        return std::nullopt;
    }
    Name name{instanceName.mid(start, separator - start), instanceName.mid(separator + 1)};
    if (name.product.isEmpty() || name.serial.isEmpty()) {
        return std::nullopt;
    }
    return name;
}

void Discovery::resolved(const QString& name, const QString& host, quint16 port) {
    const std::optional<Name> parsed = parseName(name);
    // Only a purifier's broker is of use: its own name form, an address and the MQTT port.
    if (!parsed || host.isEmpty() || port != kMqttPort) {
        qCDebug(lcDiscovery) << "Ignoring service" << name << "at" << host << port;
        return;
    }
    // Keyed by serial, so a later answer with a new address overwrites the earlier entry.
    nearby_.insert(parsed->serial, NearbyDevice{parsed->serial, parsed->product, host});
    qCDebug(lcDiscovery) << "Found" << parsed->serial << "at" << host;
    // Copied for the same reason as `problem`: the listener may reassign `changed` while it is
    // being called.
    const auto notify = changed;
    notify();
}

void Discovery::removed(const QString& name) {
    if (const std::optional<Name> parsed = parseName(name)) {
        nearby_.remove(parsed->serial);
        qCDebug(lcDiscovery) << "Removed" << parsed->serial;
    }
    // `changed` fires even when the name did not parse and nothing was removed.
    const auto notify = changed;
    notify();
}

} // namespace nimbral
