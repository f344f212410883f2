#pragma once

#include <functional>

namespace nimbral {

// Reports the state of the computer's network path: whether it is usable. The real one
// follows QNetworkInformation; tests put a fake in its place.
//
// Promises every implementation keeps:
// - onUpdate runs on the main thread, from the event loop, never from inside start();
// - the first update comes soon after start() with the state at that moment; later ones
//   each time the path turns usable or unusable, or moves to another medium while usable;
// - after stop() no callback runs.
class NetworkMonitor {
public:
    virtual ~NetworkMonitor() = default;

    // `satisfied`: the network reaches at least the local network.
    std::function<void(bool satisfied)> onUpdate = [](bool) {
    };

    virtual void start() = 0;
    virtual void stop() = 0;

protected:
    NetworkMonitor() = default;
    NetworkMonitor(const NetworkMonitor&) = delete;
    NetworkMonitor& operator=(const NetworkMonitor&) = delete;
};

} // namespace nimbral
