#pragma once

#include "app/coordinator/discovery/service_browser.h"

#include <QString>

namespace nimbral::test {

// A service browser that a test plays: it records start and stop, and the test announces,
// resolves and removes names itself. Like the real one it says nothing after stop().
class FakeServiceBrowser final : public ServiceBrowser {
public:
    struct Calls {
        int starts = 0;
        int stops = 0;
        QString type;
        QString domain;
        bool destroyed = false;
    };

    explicit FakeServiceBrowser(Calls& calls) : calls_(calls) {}
    ~FakeServiceBrowser() override { calls_.destroyed = true; }

    void start(const QString& type, const QString& domain) override {
        ++calls_.starts;
        calls_.type = type;
        calls_.domain = domain;
        browsing_ = true;
    }
    void stop() override {
        ++calls_.stops;
        browsing_ = false;
    }

    // The network's side.
    void resolve(const QString& name, const QString& host, quint16 port = 1883) {
        if (browsing_) {
            onResolved(name, host, port);
        }
    }
    void remove(const QString& name) {
        if (browsing_) {
            onRemoved(name);
        }
    }
    void cannotSearch() {
        if (browsing_) {
            onCannotSearch();
        }
    }

private:
    Calls& calls_;
    bool browsing_ = false;
};

} // namespace nimbral::test
