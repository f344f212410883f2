#pragma once

#include <QString>

namespace nimbral::test {

// A loopback address 127.0.S.H held by this process alone, so that a broker can listen on
// its fixed port there while other test processes run at the same time. The claim is a
// lock on a file under /tmp, shared by every worktree on the machine and released when the
// object goes (or the process dies). Each group of tests takes its own range of S.
class LoopbackAddress {
public:
    // Claims the first free address with S in [firstSubnet, lastSubnet] and H in 1..254,
    // starting at a place picked from the process id to spread parallel claims. Fails the
    // calling test (and yields an empty address) when every address is taken.
    LoopbackAddress(int firstSubnet, int lastSubnet);
    ~LoopbackAddress();
    LoopbackAddress(const LoopbackAddress&) = delete;
    LoopbackAddress& operator=(const LoopbackAddress&) = delete;

    QString address() const { return address_; }

private:
    QString address_;
    int fd_ = -1;
};

} // namespace nimbral::test
