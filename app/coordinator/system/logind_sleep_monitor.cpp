/*
 * Turns logind's PrepareForSleep signal into onSleep and onWake and holds a delay inhibitor
 * between them. start() connects and requests the lock, readyToSleep() drops it, and waking
 * requests a new one. Each request carries a generation, and its answer is kept only if that
 * generation is still current and the monitor still runs.
 */
#include "app/coordinator/system/logind_sleep_monitor.h"

#include "app/coordinator/coordinator_log.h"
#include "login_manager_proxy.h"

#include <QDBusPendingCallWatcher>

namespace nimbral {

LogindSleepMonitor::LogindSleepMonitor(QDBusConnection bus) : bus_(std::move(bus)) {}

LogindSleepMonitor::~LogindSleepMonitor() {
    stop();
}

void LogindSleepMonitor::start() {
    // A second start would add a second connection and a second lock request, so it does nothing.
    if (running_) {
        return;
    }
    // Without a bus, running_ stays false, so a later start() tries again.
    if (!bus_.isConnected()) {
        qCInfo(lcSystem) << "No system bus; sleep and wake go unnoticed";
        return;
    }
    running_ = true;
    context_ = std::make_unique<QObject>();
    proxy_ = std::make_unique<LoginManagerProxy>(QStringLiteral("org.freedesktop.login1"),
                                                 QStringLiteral("/org/freedesktop/login1"), bus_);
    QObject::connect(proxy_.get(), &LoginManagerProxy::PrepareForSleep, context_.get(),
                     [this](bool start) { prepareForSleep(start); });
    takeInhibitor();
}

void LogindSleepMonitor::stop() {
    running_ = false;
    ++generation_;
    context_.reset(); // drops the signal connection and every pending watcher
    proxy_.reset();
    inhibitor_ = QDBusUnixFileDescriptor();
}

void LogindSleepMonitor::readyToSleep() {
    ++generation_;
    // Closing our copy of the descriptor releases the lock.
    inhibitor_ = QDBusUnixFileDescriptor();
}

void LogindSleepMonitor::takeInhibitor() {
    // Example: start() gives generation 1; if readyToSleep() moves it to 2 before logind answers,
    // the answer for 1 is not stored.
    const quint64 generation = ++generation_;
    auto* watcher = new QDBusPendingCallWatcher(
        proxy_->Inhibit(QStringLiteral("sleep"), QStringLiteral("Nimbral"),
                        QStringLiteral("Closing purifier connections"), QStringLiteral("delay")),
        context_.get());
    QObject::connect(
        watcher, &QDBusPendingCallWatcher::finished, context_.get(), [this, watcher, generation] {
            watcher->deleteLater();
            const QDBusPendingReply<QDBusUnixFileDescriptor> reply = *watcher;
            if (reply.isError()) {
                qCInfo(lcSystem) << "No sleep delay from logind:" << reply.error().message();
                return;
            }
            // An answer that is no longer wanted closes with `reply`.
            if (generation == generation_ && running_) {
                inhibitor_ = reply.value();
            }
        });
}

void LogindSleepMonitor::prepareForSleep(bool start) {
    if (!running_) {
        return;
    }
    if (start) {
        // The callback is copied first, so one that reassigns onSleep does not destroy the
        // function it is running in.
        const auto notify = onSleep;
        notify();
    } else {
        // The new lock is requested before the owner hears of the wake.
        takeInhibitor();
        const auto notify = onWake;
        notify();
    }
}

} // namespace nimbral
