#pragma once

namespace nimbral {

// How long each end of the bridge waits, in seconds. The values are fixed for the programs;
// tests shorten them with ScopedBridgeTimings so that every time-out path runs in a fraction
// of a second instead of 2, 12 or 15 real seconds.
struct BridgeTimings {
    // Socket send and receive time-outs, and the deadline for reading one whole line.
    double io = 15.0;
    // A request that reaches the main thread this long after it was decoded is answered
    // without running the handler, so requests cannot pile up behind a busy main thread.
    double startDeadline = 2.0;
    // How long a connection waits for the handler's reply.
    double replyWait = 12.0;

    // The timings in force: the defaults above unless a test installed its own.
    static BridgeTimings current();

    // The clock of the bridge's deadlines, in seconds. They bound real waits in the kernel
    // (socket time-outs, thread wake-ups), so they are measured on the system's monotonic
    // clock, never on a clock that a test has frozen or stepped.
    static double now();
};

// Installs timings for the lifetime of this object (tests and test harnesses only),
// restoring the previous ones afterwards.
class ScopedBridgeTimings {
public:
    explicit ScopedBridgeTimings(const BridgeTimings& timings);
    ~ScopedBridgeTimings();
    ScopedBridgeTimings(const ScopedBridgeTimings&) = delete;
    ScopedBridgeTimings& operator=(const ScopedBridgeTimings&) = delete;

private:
    BridgeTimings previous_;
};

} // namespace nimbral
