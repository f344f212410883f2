#pragma once

#include <QString>

#include <functional>

namespace nimbral {

// The desktop's notification service as the app uses it: post a notification, close the
// ones this run posted, learn whether anyone shows them, and hear when the user clicks one.
//
// Promises every implementation keeps:
// - nothing blocks: each call returns at once and its outcome (if any) arrives later on the
//   main thread, never from inside the call;
// - probe() calls its callback exactly once;
// - onActivated runs only for a notification this run posted, and only when the report
//   comes from the service that showed it;
// - closePosted() reaches every notification of this run that may still be open, also one
//   whose post was still on its way when it was called.
//
// The owner installs onActivated before posting; a callback that holds the owner does so
// weakly. An empty std::function is treated like the do-nothing default.
class NotificationServer {
public:
    // The user clicked (or chose an action of) one of this run's notifications.
    std::function<void()> onActivated = [] {
    };

    virtual ~NotificationServer() = default;

    // Whether notifications can be shown at all: true once a notification service answers,
    // false when there is none, it fails, or it stays silent for too long.
    virtual void probe(std::function<void(bool available)> done) = 0;

    // Shows one notification. Whether it was shown is not reported.
    virtual void post(const QString& title, const QString& body) = 0;

    // Closes every notification this run posted. Those of earlier runs cannot be reached.
    virtual void closePosted() = 0;

protected:
    NotificationServer() = default;
    NotificationServer(const NotificationServer&) = delete;
    NotificationServer& operator=(const NotificationServer&) = delete;
};

} // namespace nimbral
