#include "core/files/store_file.h"

#include "core/files/fd_write.h"
#include "core/files/file_error.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string>
#include <system_error>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace nimbral {
namespace {

[[noreturn]] void throwErrno(int error, const char* operation, const QByteArray& path) {
    throw std::system_error(error, std::generic_category(),
                            std::string(operation) + " " + path.toStdString());
}

// Closes a descriptor on every path out of a scope.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

// mkdir -p, with 0700 for each folder made here whatever the umask.
void createDirectories(const QByteArray& directory) {
    if (directory.isEmpty()) {
        return;
    }
    struct stat info {};
    if (::stat(directory.constData(), &info) == 0) {
        if (!S_ISDIR(info.st_mode)) {
            throwErrno(ENOTDIR, "create folder", directory);
        }
        return;
    }
    if (errno != ENOENT) {
        throwErrno(errno, "create folder", directory);
    }
    const qsizetype slash = directory.lastIndexOf('/');
    if (slash > 0) {
        createDirectories(directory.left(slash));
    }
    if (::mkdir(directory.constData(), 0700) != 0) {
        if (errno == EEXIST) { // made meanwhile by someone else: keep its mode
            return;
        }
        throwErrno(errno, "create folder", directory);
    }
    if (::chmod(directory.constData(), 0700) != 0) {
        throwErrno(errno, "set mode of", directory);
    }
}

void writeAll(int fd, const QByteArray& bytes, const QByteArray& path) {
    if (!writeFully(fd, bytes)) {
        throwErrno(errno, "write", path);
    }
}

// Temporary files are hidden and carry a fixed part of the program's own between the store
// file's name and six random letters or digits, so that no copy a person makes of a store
// file (".backup", a date) ever takes their form.
constexpr char kTemporaryMark[] = ".nimbral-tmp-";
constexpr qsizetype kTemporarySuffixLength = 6;

// What every temporary name of the store file at `path` starts with: its folder too when
// `path` has one.
QByteArray temporaryPrefix(const QByteArray& path) {
    const qsizetype slash = path.lastIndexOf('/');
    return path.left(slash + 1) + '.' + path.mid(slash + 1) + kTemporaryMark;
}

bool isTemporaryName(const QByteArray& name, const QByteArray& prefix) {
    if (name.size() != prefix.size() + kTemporarySuffixLength || !name.startsWith(prefix)) {
        return false;
    }
    return std::all_of(name.begin() + prefix.size(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    });
}

QByteArray temporaryName(const QByteArray& path) {
    static constexpr char kLetters[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QByteArray name = temporaryPrefix(path);
    for (qsizetype i = 0; i < kTemporarySuffixLength; ++i) {
        name.append(kLetters[QRandomGenerator::system()->bounded(int(sizeof kLetters - 1))]);
    }
    return name;
}

// A second descriptor of the temporary file that holds an exclusive lock on it until the
// file has been renamed over the store file (the lock lasts while any descriptor of the open
// file does, so closing the writing one to check its errors keeps it). Another copy of the
// app that shares the data folder, but not the runtime folder, runs its start-up clean-up
// against our temporaries: the lock tells it which of them are being written. Where the file
// system has no locks, the write goes on without one.
int lockTemporary(int fd) {
    const int held = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (held >= 0) {
        ::flock(held, LOCK_EX | LOCK_NB);
    }
    return held;
}

// Writes the bytes to a file that has no name until it is complete, so that a process
// killed while writing leaves nothing behind. The finished file is linked under a fresh
// temporary name and renamed over the store file, which keeps the replacement atomic; only
// a death between those two steps leaves a named file, which the next start removes.
// False when the file system or the kernel cannot do this; nothing was changed then.
bool writeUnnamed(const QByteArray& directory, const QByteArray& path, const QByteArray& bytes) {
    Descriptor fd(::open(directory.constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
    if (fd.get() < 0) {
        return false;
    }
    const Descriptor held(lockTemporary(fd.get()));
    writeAll(fd.get(), bytes, path);
    if (::fsync(fd.get()) != 0) {
        throwErrno(errno, "flush", path);
    }
    const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd.get());
    QByteArray temporary;
    for (;;) {
        temporary = temporaryName(path);
        if (::linkat(AT_FDCWD, self.constData(), AT_FDCWD, temporary.constData(),
                     AT_SYMLINK_FOLLOW) == 0) {
            break;
        }
        if (errno != EEXIST) {
            return false; // no /proc, or linking refused: the named way still works
        }
    }
    if (::close(fd.release()) != 0) {
        const int error = errno;
        ::unlink(temporary.constData());
        throwErrno(error, "close", temporary);
    }
    if (::rename(temporary.constData(), path.constData()) != 0) {
        const int error = errno;
        ::unlink(temporary.constData());
        throwErrno(error, "replace", path);
    }
    return true;
}

// The same with a temporary file that is named from the start, for file systems without
// unnamed files.
void writeNamed(const QByteArray& path, const QByteArray& bytes) {
    // mkostemp creates the file with mode 0600, so the content is never readable by others.
    QByteArray temporary = temporaryPrefix(path) + QByteArray(kTemporarySuffixLength, 'X');
    Descriptor fd(::mkostemp(temporary.data(), O_CLOEXEC));
    if (fd.get() < 0) {
        throwErrno(errno, "create temporary file for", path);
    }
    const Descriptor held(lockTemporary(fd.get()));
    try {
        writeAll(fd.get(), bytes, temporary);
        if (::fsync(fd.get()) != 0) {
            throwErrno(errno, "flush", temporary);
        }
        if (::close(fd.release()) != 0) {
            throwErrno(errno, "close", temporary);
        }
        if (::rename(temporary.constData(), path.constData()) != 0) {
            throwErrno(errno, "replace", path);
        }
    } catch (...) {
        ::unlink(temporary.constData());
        throw;
    }
}

// Whether the entry `name` of the open folder is a temporary file of this user that no
// writer holds: a plain file (a link of that name is not followed), ours, and not locked.
bool isAbandoned(DIR* folder, const char* name, uid_t user) {
    struct stat info {};
    if (::fstatat(::dirfd(folder), name, &info, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(info.st_mode) || info.st_uid != user) {
        return false;
    }
    // Opened only once known to be a plain file, so that nothing else is ever opened; the
    // descriptor must still be that file. Open for writing: NFS carries flock() as a byte-range
    // lock, and an exclusive one is refused on a descriptor opened for reading only, which
    // would keep every leftover of a home shared over NFS for ever.
    const Descriptor fd(
        ::openat(::dirfd(folder), name, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat opened {};
    if (fd.get() < 0 || ::fstat(fd.get(), &opened) != 0 || opened.st_dev != info.st_dev ||
        opened.st_ino != info.st_ino) {
        return false;
    }
    // A writer holds its temporary locked until the rename, and the lock ends with its
    // process. A file system without locks gives no answer: the file is kept then.
    return ::flock(fd.get(), LOCK_EX | LOCK_NB) == 0;
}

} // namespace

std::optional<QByteArray> StoreFile::read(std::int64_t maxBytes) const {
    const QByteArray path = QFile::encodeName(path_);
    // Non-blocking, so that a FIFO left at the path cannot hang the caller.
    Descriptor fd(::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0) {
        // ENOTDIR: a plain file stands where a folder on the way should be, so nothing
        // exists at the path either.
        if (errno == ENOENT || errno == ENOTDIR) {
            return std::nullopt;
        }
        throwErrno(errno, "open", path);
    }
    // Sized from the descriptor, so that the limit applies to the file actually read even
    // if the path is replaced meanwhile.
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) {
        throwErrno(errno, "inspect", path);
    }
    const bool regular = S_ISREG(info.st_mode);
    if (regular && info.st_size > maxBytes) {
        throw FileError(FileErrorCode::fileReadTooLarge);
    }
    // A FIFO, a device or a file that grows while it is read can deliver more than its size
    // said: reading stops one byte past the limit, which is enough to know it is too large.
    const std::int64_t bound = maxBytes < INT64_MAX ? maxBytes + 1 : maxBytes;
    const std::int64_t first = regular ? info.st_size + 1 : 65536;
    QByteArray content(static_cast<qsizetype>(std::min(first, bound)), Qt::Uninitialized);
    std::int64_t used = 0;
    for (;;) {
        if (used == content.size()) {
            if (used == bound) {
                break;
            }
            content.resize(
                static_cast<qsizetype>(std::min(bound, std::max<std::int64_t>(used * 2, 65536))));
        }
        const ssize_t got =
            ::read(fd.get(), content.data() + used, static_cast<size_t>(content.size() - used));
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            throwErrno(errno, "read", path);
        }
        if (got == 0) {
            break;
        }
        used += got;
    }
    if (used > maxBytes) {
        throw FileError(FileErrorCode::fileReadTooLarge);
    }
    content.truncate(static_cast<qsizetype>(used));
    return content;
}

void StoreFile::write(const QByteArray& bytes) const {
    const QByteArray path = QFile::encodeName(path_);
    const QByteArray directory = QFile::encodeName(QFileInfo(path_).absolutePath());
    createDirectories(directory);

    if (!writeUnnamed(directory, path, bytes)) {
        writeNamed(path, bytes);
    }
    // Make the rename itself durable. Some file systems cannot sync a folder; the new
    // content is in place either way, so a failure here is not reported.
    Descriptor folder(::open(directory.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() >= 0) {
        ::fsync(folder.get());
    }
    if (::chmod(path.constData(), 0600) != 0) {
        throwErrno(errno, "set mode of", path);
    }
}

int StoreFile::removeStaleTemporaries() const {
    const QByteArray path = QFile::encodeName(path_);
    const QByteArray directory = QFile::encodeName(QFileInfo(path_).absolutePath());
    const QByteArray prefix = temporaryPrefix(QFile::encodeName(QFileInfo(path_).fileName()));
    DIR* folder = ::opendir(directory.constData());
    if (!folder) {
        if (errno == ENOENT || errno == ENOTDIR) {
            return 0;
        }
        throwErrno(errno, "list folder of", path);
    }
    const uid_t user = ::getuid();
    int removed = 0;
    while (const dirent* entry = ::readdir(folder)) {
        if (isTemporaryName(QByteArray(entry->d_name), prefix) &&
            isAbandoned(folder, entry->d_name, user) &&
            ::unlinkat(::dirfd(folder), entry->d_name, 0) == 0) {
            ++removed;
        }
    }
    ::closedir(folder);
    return removed;
}

void StoreFile::remove() const {
    const QByteArray path = QFile::encodeName(path_);
    if (::unlink(path.constData()) != 0 && errno != ENOENT && errno != ENOTDIR) {
        throwErrno(errno, "remove", path);
    }
}

} // namespace nimbral
