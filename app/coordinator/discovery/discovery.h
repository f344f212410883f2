#pragma once

#include "app/coordinator/discovery/service_browser.h"

#include <QMap>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace nimbral {

// A purifier found on the local network and resolved to an address.
struct NearbyDevice {
    QString serial;
    QString product;
    QString host; // the address to connect to
    friend bool operator==(const NearbyDevice&, const NearbyDevice&) = default;
};

// Finds purifiers on the local network. Purifiers announce "_dyson_mqtt._tcp" with an
// instance name made of their product type and serial; `nearby` holds the ones that
// resolved to an address on the MQTT port, keyed by serial. Nothing here checks the product
// type: the device manager only connects purifiers it has paired.
//
// Lives on the main thread. The callbacks it hands its browser hold it weakly.
class Discovery {
public:
    static constexpr const char* kServiceType = "_dyson_mqtt._tcp";
    static constexpr const char* kDomain = "local";
    static constexpr quint16 kMqttPort = 1883;

    explicit Discovery(std::unique_ptr<ServiceBrowser> browser);
    ~Discovery();
    Discovery(const Discovery&) = delete;
    Discovery& operator=(const Discovery&) = delete;

    // Called after `nearby` may have changed.
    std::function<void()> changed = [] {
    };
    // Called with a sentence each time browsing is impossible.
    std::function<void(const QString& text)> problem = [](const QString&) {
    };

    void start();
    // Stops browsing; `nearby` stays as it was.
    void stop();

    const QMap<QString, NearbyDevice>& nearby() const { return nearby_; }

    // The instance-name rule: leading "_" skipped, the product type up to the next "_", the
    // serial everything after it ("__438K_AB_1" is 438K and AB_1). Nothing unless both parts
    // are non-empty.
    struct Name {
        QString product;
        QString serial;
    };
    static std::optional<Name> parseName(const QString& instanceName);

private:
    void resolved(const QString& name, const QString& host, quint16 port);
    void removed(const QString& name);

    std::unique_ptr<ServiceBrowser> browser_;
    QMap<QString, NearbyDevice> nearby_;
    std::shared_ptr<char> life_ = std::make_shared<char>();
};

} // namespace nimbral
