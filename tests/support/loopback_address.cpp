#include "tests/support/loopback_address.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace nimbral::test {

namespace {

// Binds a socket to the abstract name that stands for the address; -1 when another
// process (or another object of this one) holds it already.
int claim(const QString& address) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    const QByteArray name = "nimbral-loopback/" + address.toLatin1();
    sockaddr_un claimed{};
    claimed.sun_family = AF_UNIX;
    // An abstract name starts with a zero byte and is exactly as long as the length given.
    std::memcpy(claimed.sun_path + 1, name.constData(), name.size());
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&claimed), length) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

LoopbackAddress::LoopbackAddress(int firstSubnet, int lastSubnet) {
    const int hosts = 254;
    const int count = (lastSubnet - firstSubnet + 1) * hosts;
    const int start = static_cast<int>(::getpid()) % count;
    for (int i = 0; i < count; ++i) {
        const int index = (start + i) % count;
        const QString candidate =
            QStringLiteral("127.0.%1.%2").arg(firstSubnet + index / hosts).arg(1 + index % hosts);
        const int fd = claim(candidate);
        if (fd >= 0) {
            fd_ = fd;
            address_ = candidate;
            return;
        }
    }
    ADD_FAILURE() << "no free loopback address in 127.0." << firstSubnet << ".x-127.0."
                  << lastSubnet << ".x";
}

LoopbackAddress::~LoopbackAddress() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

} // namespace nimbral::test
