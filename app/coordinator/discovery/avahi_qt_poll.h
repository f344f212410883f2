#pragma once

#include <avahi-common/watch.h>

namespace nimbral {

// Avahi's poll interface on the Qt event loop of the thread that makes it: descriptor
// watches become QSocketNotifiers, timeouts single-shot QTimers. Avahi may free a watch or
// a timeout from inside its own callback, so both are deleted later, never in place.
//
// Every Avahi object made with this poll must be freed before the poll goes.
class AvahiQtPoll {
public:
    AvahiQtPoll();
    ~AvahiQtPoll() = default;
    AvahiQtPoll(const AvahiQtPoll&) = delete;
    AvahiQtPoll& operator=(const AvahiQtPoll&) = delete;

    const AvahiPoll* poll() const { return &poll_; }

private:
    AvahiPoll poll_;
};

} // namespace nimbral
