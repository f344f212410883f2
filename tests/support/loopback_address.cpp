#include "tests/support/loopback_address.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace nimbral::test {

LoopbackAddress::LoopbackAddress(int firstSubnet, int lastSubnet) {
    const int hosts = 254;
    const int count = (lastSubnet - firstSubnet + 1) * hosts;
    const int start = static_cast<int>(::getpid()) % count;
    for (int i = 0; i < count; ++i) {
        const int index = (start + i) % count;
        const QString candidate =
            QStringLiteral("127.0.%1.%2").arg(firstSubnet + index / hosts).arg(1 + index % hosts);
        const QByteArray lockPath =
            QStringLiteral("/tmp/nimbral-loopback-%1.lock").arg(candidate).toLocal8Bit();
        const int fd = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (fd < 0) {
            continue;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            fd_ = fd;
            address_ = candidate;
            return;
        }
        ::close(fd);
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
