#pragma once

#include "app/coordinator/system/sleep_monitor.h"

#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QObject>

#include <memory>

class LoginManagerProxy; // generated from org.freedesktop.login1.Manager.xml

namespace nimbral {

// Sleep and wake from logind's PrepareForSleep signal. While running it holds a "sleep"
// delay inhibitor, so that logind waits (up to its InhibitDelayMaxSec) for the owner to
// close its connections before the computer sleeps; the lock is released at readyToSleep()
// and taken again after waking. Without logind on the bus nothing ever arrives, which is
// the right behaviour for a computer that does not sleep under our eyes.
//
// Lives on the main thread; every D-Bus call is asynchronous.
class LogindSleepMonitor final : public SleepMonitor {
public:
    // `bus` is the system bus in the app, a test's bus in tests.
    explicit LogindSleepMonitor(QDBusConnection bus);
    ~LogindSleepMonitor() override;

    void start() override;
    void stop() override;
    void readyToSleep() override;

private:
    void prepareForSleep(bool start);
    void takeInhibitor();

    QDBusConnection bus_;
    std::unique_ptr<LoginManagerProxy> proxy_;
    QDBusUnixFileDescriptor inhibitor_;
    // Advanced by every start, stop and release, so that a late Inhibit answer that is no
    // longer wanted closes its descriptor at once.
    quint64 generation_ = 0;
    bool running_ = false;
    // Context of every signal connection and pending-call watcher.
    std::unique_ptr<QObject> context_;
};

} // namespace nimbral
