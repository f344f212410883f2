#include "app/coordinator/discovery/avahi_qt_poll.h"

#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

#include <sys/time.h>

#include <cmath>
#include <limits>

// Avahi declares these two types and leaves their definition to the poll implementation.
struct AvahiWatch : QObject {
    int fd = -1;
    AvahiWatchEvent wanted = static_cast<AvahiWatchEvent>(0);
    AvahiWatchEvent happened = static_cast<AvahiWatchEvent>(0);
    AvahiWatchCallback callback = nullptr;
    void* userdata = nullptr;
    QSocketNotifier* read = nullptr;
    QSocketNotifier* write = nullptr;
};

struct AvahiTimeout : QObject {
    AvahiTimeoutCallback callback = nullptr;
    void* userdata = nullptr;
    QTimer* timer = nullptr;
};

namespace nimbral {
namespace {

void fire(AvahiWatch* watch, AvahiWatchEvent event) {
    watch->happened = event;
    // The callback may free the watch; it is only marked then, and nothing here touches it
    // afterwards.
    watch->callback(watch, watch->fd, event, watch->userdata);
}

// A notifier exists only while its direction is wanted: libdbus keeps a read and a write
// watch on one descriptor, and two live notifiers of one kind on one descriptor clash.
void setNotifier(AvahiWatch* watch, QSocketNotifier*& notifier, QSocketNotifier::Type type,
                 bool wanted) {
    if (wanted && !notifier) {
        notifier = new QSocketNotifier(watch->fd, type, watch);
        const AvahiWatchEvent event =
            type == QSocketNotifier::Read ? AVAHI_WATCH_IN : AVAHI_WATCH_OUT;
        QObject::connect(notifier, &QSocketNotifier::activated, watch,
                         [watch, event] { fire(watch, event); });
    } else if (!wanted && notifier) {
        // It may be the one whose signal is being delivered.
        notifier->setEnabled(false);
        QObject::disconnect(notifier, nullptr, watch, nullptr);
        notifier->deleteLater();
        notifier = nullptr;
    }
}

void applyEvents(AvahiWatch* watch, AvahiWatchEvent events) {
    watch->wanted = events;
    // Errors and hang-ups show as readability: the read that follows reports them.
    setNotifier(watch, watch->read, QSocketNotifier::Read,
                (events & (AVAHI_WATCH_IN | AVAHI_WATCH_ERR | AVAHI_WATCH_HUP)) != 0);
    setNotifier(watch, watch->write, QSocketNotifier::Write, (events & AVAHI_WATCH_OUT) != 0);
}

AvahiWatch* watchNew(const AvahiPoll*, int fd, AvahiWatchEvent events, AvahiWatchCallback callback,
                     void* userdata) {
    auto* watch = new AvahiWatch;
    watch->fd = fd;
    watch->callback = callback;
    watch->userdata = userdata;
    applyEvents(watch, events);
    return watch;
}

void watchUpdate(AvahiWatch* watch, AvahiWatchEvent events) {
    applyEvents(watch, events);
}

AvahiWatchEvent watchGetEvents(AvahiWatch* watch) {
    return watch->happened;
}

void watchFree(AvahiWatch* watch) {
    applyEvents(watch, static_cast<AvahiWatchEvent>(0));
    watch->deleteLater();
}

// Avahi's times are absolute gettimeofday() times.
void arm(AvahiTimeout* timeout, const struct timeval* tv) {
    if (!tv) {
        timeout->timer->stop();
        return;
    }
    timeval now{};
    gettimeofday(&now, nullptr);
    const double ms = (static_cast<double>(tv->tv_sec - now.tv_sec) * 1000.0) +
                      (static_cast<double>(tv->tv_usec - now.tv_usec) / 1000.0);
    const double bounded =
        std::clamp(std::ceil(ms), 0.0, static_cast<double>(std::numeric_limits<int>::max()));
    timeout->timer->start(static_cast<int>(bounded));
}

AvahiTimeout* timeoutNew(const AvahiPoll*, const struct timeval* tv, AvahiTimeoutCallback callback,
                         void* userdata) {
    auto* timeout = new AvahiTimeout;
    timeout->callback = callback;
    timeout->userdata = userdata;
    timeout->timer = new QTimer(timeout);
    timeout->timer->setSingleShot(true);
    QObject::connect(timeout->timer, &QTimer::timeout, timeout,
                     [timeout] { timeout->callback(timeout, timeout->userdata); });
    arm(timeout, tv);
    return timeout;
}

void timeoutUpdate(AvahiTimeout* timeout, const struct timeval* tv) {
    arm(timeout, tv);
}

void timeoutFree(AvahiTimeout* timeout) {
    timeout->timer->stop();
    QObject::disconnect(timeout->timer, nullptr, timeout, nullptr);
    timeout->deleteLater();
}

} // namespace

AvahiQtPoll::AvahiQtPoll() {
    poll_.userdata = this;
    poll_.watch_new = watchNew;
    poll_.watch_update = watchUpdate;
    poll_.watch_get_events = watchGetEvents;
    poll_.watch_free = watchFree;
    poll_.timeout_new = timeoutNew;
    poll_.timeout_update = timeoutUpdate;
    poll_.timeout_free = timeoutFree;
}

} // namespace nimbral
