#pragma once

#include "app/coordinator/system/network_monitor.h"

#include <QObject>

#include <memory>

namespace nimbral {

// The network path from QNetworkInformation's reachability (a backend such as
// NetworkManager's). Usable means it reaches at least the local network. Without a backend
// there is only the report at start, saying the path is usable: the app then simply never
// restarts its sessions for a network change, which it cannot see.
//
// Lives on the main thread.
class QtNetworkMonitor final : public NetworkMonitor {
public:
    QtNetworkMonitor();
    ~QtNetworkMonitor() override;

    void start() override;
    void stop() override;

private:
    // Loads the backend, follows its changes and reports the state; from the event loop.
    void follow();
    void check();
    void report(bool satisfied);

    bool satisfied_ = false;
    int medium_ = -1;
    // Context of the signal connections and of the queued first report.
    std::unique_ptr<QObject> context_;
};

} // namespace nimbral
