#pragma once

#include <QString>

namespace nimbral::test {

// A loopback address 127.0.S.H held by this object alone, so that a broker can listen on
// its fixed port there while other test processes run at the same time. The claim is a Unix
// socket bound to an abstract name made from the address: like the port it guards, it is
// one per machine (network namespace) whichever user or test run asks, it leaves no file
// behind, and the kernel releases it when the object goes or the process dies. Each group
// of tests takes its own range of S.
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
