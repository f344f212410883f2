#pragma once

#include "app/coordinator/system/network_monitor.h"

namespace nimbral::test {

// A network monitor that a test plays: the test reports each path update.
class FakeNetworkMonitor final : public NetworkMonitor {
public:
    struct Calls {
        bool running = false;
    };

    explicit FakeNetworkMonitor(Calls& calls) : calls_(calls) {}

    void start() override { calls_.running = true; }
    void stop() override { calls_.running = false; }

    void update(bool satisfied) {
        if (calls_.running) {
            onUpdate(satisfied);
        }
    }

private:
    Calls& calls_;
};

} // namespace nimbral::test
