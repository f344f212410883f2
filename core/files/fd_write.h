#pragma once

#include <QByteArray>

namespace nimbral {

// Writes all of `bytes` to `fd`, again after an interrupted or partial write. False when a
// write fails or writes nothing (errno tells why, EIO for the latter), for instance when the
// reader has gone; how much was written by then is not told.
bool writeFully(int fd, const QByteArray& bytes);

} // namespace nimbral
