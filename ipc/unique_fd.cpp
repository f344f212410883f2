#include "ipc/unique_fd.h"

#include <unistd.h>

namespace nimbral {

void UniqueFd::reset(int fd) {
    // close() is not retried after EINTR: on Linux the descriptor is released either way,
    // and a retry could close a descriptor another thread has just been given.
    if (fd_ >= 0) {
        ::close(fd_);
    }
    fd_ = fd;
}

} // namespace nimbral
