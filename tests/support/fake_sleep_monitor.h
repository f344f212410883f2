#pragma once

#include "app/coordinator/system/sleep_monitor.h"

namespace nimbral::test {

// A sleep monitor that a test plays: the test sends the computer to sleep and wakes it, and
// can see whether the owner let it sleep.
class FakeSleepMonitor final : public SleepMonitor {
public:
    struct Calls {
        bool running = false;
        int readyToSleep = 0;
        bool holdingSleep = false; // between a sleep notice and the owner's readyToSleep()
    };

    explicit FakeSleepMonitor(Calls& calls) : calls_(calls) {}

    void start() override { calls_.running = true; }
    void stop() override {
        calls_.running = false;
        calls_.holdingSleep = false;
    }
    void readyToSleep() override {
        ++calls_.readyToSleep;
        calls_.holdingSleep = false;
    }

    void sleep() {
        if (calls_.running) {
            calls_.holdingSleep = true;
            onSleep();
        }
    }
    void wake() {
        if (calls_.running) {
            onWake();
        }
    }

private:
    Calls& calls_;
};

} // namespace nimbral::test
