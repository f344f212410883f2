#include "core/files/fd_write.h"

#include <cerrno>

#include <unistd.h>

namespace nimbral {

bool writeFully(int fd, const QByteArray& bytes) {
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, static_cast<size_t>(left));
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            if (written == 0) {
                errno = EIO; // nothing written and no error: say so rather than leave a stale one
            }
            return false;
        }
        data += written;
        left -= written;
    }
    return true;
}

} // namespace nimbral
