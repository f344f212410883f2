#pragma once

namespace nimbral {

// The nimbral-controls program: runs one command and returns its exit status.
class ControlsHost {
public:
    // Exit statuses beyond the set intents' error codes 1 to 3.
    static constexpr int kControlDisabled = 4; // toggle of a control that cannot be used now
    static constexpr int kUsage = 64;          // wrong arguments (EX_USAGE)
    static constexpr int kUnavailable = 69;    // the app could not be opened (EX_UNAVAILABLE)

    static int run(int argc, char** argv);
};

} // namespace nimbral
