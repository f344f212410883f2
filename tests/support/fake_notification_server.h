#pragma once

#include "app/coordinator/notifications/notification_server.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QTimer>

#include <functional>
#include <optional>

namespace nimbral::test {

// A notification service that records what it is asked and lets the test answer for the
// desktop: whether notifications are available, and a click on a posted one. Like the real
// one it answers probe() on a later turn of the event loop, never from inside the call.
class FakeNotificationServer final : public NotificationServer {
public:
    struct Calls {
        QList<QPair<QString, QString>> posts; // title, body
        int closeAlls = 0;
        int probes = 0;
    };

    explicit FakeNotificationServer(Calls& calls, bool available = true)
        : calls_(calls), available_(available) {}

    void probe(std::function<void(bool)> done) override {
        ++calls_.probes;
        QTimer::singleShot(0,
                           [done = std::move(done), available = available_] { done(available); });
    }
    void post(const QString& title, const QString& body) override {
        calls_.posts.append({title, body});
    }
    void closePosted() override { ++calls_.closeAlls; }

    // The user clicks one of the posted notifications.
    void click() {
        const auto run = onActivated;
        if (run) {
            run();
        }
    }

private:
    Calls& calls_;
    bool available_;
};

} // namespace nimbral::test
