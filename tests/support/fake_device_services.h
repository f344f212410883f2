#pragma once

#include "app/coordinator/devices/device_manager.h"
#include "core/link/dyson_connection.h"
#include "tests/support/fake_network_monitor.h"
#include "tests/support/fake_service_browser.h"
#include "tests/support/fake_sleep_monitor.h"
#include "tests/support/fake_transport.h"

#include <QJsonObject>
#include <QString>

#include <deque>
#include <memory>

namespace nimbral::test {

// Everything a DeviceManager runs on, faked: a browser, sleep and network monitors the test
// plays, and a FakeTransport for every session the manager builds. Keep this object alive
// as long as the manager: the manager owns the fakes, this object their records.
class FakeDeviceServices {
public:
    // One link the manager asked for.
    struct Link {
        QString serial;
        bool cloud = false;
        FakeTransport::Calls calls;
        FakeTransport* transport = nullptr; // valid while !calls.destroyed
    };

    explicit FakeDeviceServices(TaskScheduler& scheduler = TaskScheduler::main())
        : scheduler_(scheduler) {}

    // The services to hand to the manager (once).
    DeviceManager::Services take() {
        auto browser = std::make_unique<FakeServiceBrowser>(browserCalls);
        auto sleep = std::make_unique<FakeSleepMonitor>(sleepCalls);
        auto network = std::make_unique<FakeNetworkMonitor>(networkCalls);
        browser_ = browser.get();
        sleep_ = sleep.get();
        network_ = network.get();
        DeviceManager::Services services;
        services.browser = std::move(browser);
        services.sleepMonitor = std::move(sleep);
        services.networkMonitor = std::move(network);
        services.scheduler = &scheduler_;
        services.transports = [this](const PairedDevice& device, bool cloud) {
            Link& link = links.emplace_back();
            link.serial = device.serial;
            link.cloud = cloud;
            auto transport = std::make_unique<FakeTransport>(link.calls);
            link.transport = transport.get();
            return std::unique_ptr<PurifierTransport>(std::move(transport));
        };
        return services;
    }

    // The same, but every session reaches its purifier over the real local link (a broker
    // and a simulated purifier play it); no link is recorded.
    DeviceManager::Services takeWithRealLinks() {
        DeviceManager::Services services = take();
        services.transports = [](const PairedDevice&, bool) -> std::unique_ptr<PurifierTransport> {
            return std::make_unique<DysonConnection>();
        };
        return services;
    }

    FakeServiceBrowser& browser() { return *browser_; }
    FakeSleepMonitor& sleep() { return *sleep_; }
    FakeNetworkMonitor& network() { return *network_; }

    // The newest link made for `serial`, or null.
    Link* latest(const QString& serial) {
        for (auto it = links.rbegin(); it != links.rend(); ++it) {
            if (it->serial == serial) {
                return &*it;
            }
        }
        return nullptr;
    }
    // How many links were made for `serial`.
    int linkCount(const QString& serial) const {
        int count = 0;
        for (const Link& link : links) {
            count += link.serial == serial ? 1 : 0;
        }
        return count;
    }

    // Plays the purifier on the newest link of `serial`: ready, then its state (the
    // session takes the report's time from the process clock).
    void goLive(const QString& serial, const QJsonObject& state = defaultState()) {
        Link* link = latest(serial);
        if (link && !link->calls.destroyed) {
            link->transport->becomeReady();
            link->transport->deliver(
                QJsonObject{{QStringLiteral("msg"), QStringLiteral("CURRENT-STATE")},
                            {QStringLiteral("product-state"), state}});
        }
    }
    static QJsonObject defaultState() {
        return QJsonObject{{QStringLiteral("fpwr"), QStringLiteral("OFF")},
                           {QStringLiteral("auto"), QStringLiteral("OFF")},
                           {QStringLiteral("fnsp"), QStringLiteral("0004")}};
    }

    FakeServiceBrowser::Calls browserCalls;
    FakeSleepMonitor::Calls sleepCalls;
    FakeNetworkMonitor::Calls networkCalls;
    std::deque<Link> links; // every link made, oldest first

private:
    TaskScheduler& scheduler_;
    FakeServiceBrowser* browser_ = nullptr;
    FakeSleepMonitor* sleep_ = nullptr;
    FakeNetworkMonitor* network_ = nullptr;
};

} // namespace nimbral::test
