/*
 * Carries one JSON record per line over a Unix domain socket. Requests and replies are encoded
 * compact, so they hold no raw newline. Each read or write is bounded by a deadline taken from the
 * io timing in force. Before a wait, that deadline is turned into the socket's remaining receive
 * or send time-out. Failures surface as ControlException.
 */
#include "ipc/bridge_wire.h"

#include "core/model/control_error.h"
#include "core/util/json_fields.h"
#include "ipc/bridge_timings.h"

#include <QJsonDocument>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace nimbral {
namespace {

[[noreturn]] void fail(ControlError error) {
    throw ControlException(error);
}

// Whole seconds and the fraction as whole microseconds, truncated.
timeval toTimeval(double seconds) {
    timeval value{};
    const double whole = std::floor(seconds);
    value.tv_sec = static_cast<time_t>(whole);
    // For example, 2.75 seconds gives tv_sec 2 and tv_usec 750000.
    value.tv_usec = static_cast<suseconds_t>((seconds - whole) * 1'000'000.0);
    return value;
}

// A zero socket time-out means "wait for ever", so a deadline that rounds down to zero
// counts as passed.
bool setTimeLeft(int fd, int option, double deadline) {
    const double left = deadline - BridgeTimings::now();
    if (left <= 0) {
        return false;
    }
    const timeval value = toTimeval(left);
    // A remainder below one microsecond truncates to zero, which the socket would read as no
    // time-out at all.
    if (value.tv_sec == 0 && value.tv_usec == 0) {
        return false;
    }
    ::setsockopt(fd, SOL_SOCKET, option, &value, sizeof value);
    return true;
}

QByteArray compact(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

} // namespace

sockaddr_un makeUnixAddress(const QString& path) {
    const QByteArray bytes = path.toUtf8();
    // A path that is empty, too long or contains a NUL cannot name the socket, so the app is
    // reported unavailable.
    if (bytes.isEmpty() || bytes.size() > kBridgeLongestSocketPath || bytes.contains('\0')) {
        fail(ControlError::appUnavailable);
    }
    // The address is zeroed first, so the bytes after the copied path stay NUL.
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, bytes.constData(), static_cast<size_t>(bytes.size()));
    return address;
}

QByteArray readBridgeLine(int fd) {
    // One deadline covers the whole line, however many receives it takes; each receive gets only
    // the time left.
    const double deadline = BridgeTimings::now() + BridgeTimings::current().io;
    QByteArray line;
    char chunk[kBridgeReceiveChunk];
    for (;;) {
        if (line.size() >= kBridgeLineLimit) {
            fail(ControlError::invalidInput);
        }
        if (!setTimeLeft(fd, SO_RCVTIMEO, deadline)) {
            fail(ControlError::connectionFailed);
        }
        // Never ask for more than the room left below the limit, so the buffer stays bounded
        // and nothing past an over-long line is consumed.
        const qsizetype room = std::min(kBridgeReceiveChunk, kBridgeLineLimit - line.size());
        const ssize_t received = ::recv(fd, chunk, static_cast<size_t>(room), 0);
        if (received < 0 && errno == EINTR) {
            continue;
        }
        if (received <= 0) {
            fail(ControlError::connectionFailed);
        }
        // The earlier bytes hold no newline, so the search starts at the newly appended chunk.
        const qsizetype searchFrom = line.size();
        line.append(chunk, received);
        const qsizetype end = line.indexOf('\n', searchFrom);
        if (end >= 0) {
            // Only the text before the first newline is returned; the newline itself is dropped.
            line.truncate(end);
            return line;
        }
    }
}

void writeBridgeLine(int fd, const QByteArray& bytes) {
    const double deadline = BridgeTimings::now() + BridgeTimings::current().io;
    QByteArray data;
    data.reserve(bytes.size() + 1);
    data.append(bytes).append('\n');
    qsizetype sent = 0;
    while (sent < data.size()) {
        // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE signal.
        const ssize_t result = ::send(fd, data.constData() + sent,
                                      static_cast<size_t>(data.size() - sent), MSG_NOSIGNAL);
        if (result < 0 && errno == EINTR) {
            // Only an interrupted send renews the time-out from the deadline before it tries
            // again.
            if (!setTimeLeft(fd, SO_SNDTIMEO, deadline)) {
                fail(ControlError::connectionFailed);
            }
            continue;
        }
        if (result <= 0) {
            fail(ControlError::connectionFailed);
        }
        sent += result;
    }
}

void setBridgeSocketTimeouts(int fd) {
    const timeval value = toTimeval(BridgeTimings::current().io);
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &value, sizeof value);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &value, sizeof value);
}

bool peerIsSameUser(int fd) {
    ucred credentials{};
    socklen_t length = sizeof credentials;
    // SO_PEERCRED reports the connected peer's credentials; a failed or short answer is treated as
    // a different user.
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 ||
        length != sizeof credentials) {
        return false;
    }
    return credentials.uid == ::getuid();
}

QByteArray encodeBridgeRequest(const ControlRequest& request) {
    return compact(request.toJson());
}

ControlRequest decodeBridgeRequest(const QByteArray& line) {
    return ControlRequest::fromJson(json::parseObject(line));
}

QByteArray encodeBridgeReply(const ControlReply& reply) {
    // Replies carry their time points as seconds since 2001, matching decodeBridgeReply.
    return compact(reply.toJson(DateCoding::Seconds2001));
}

ControlReply decodeBridgeReply(const QByteArray& line) {
    return ControlReply::fromJson(json::parseObject(line), DateCoding::Seconds2001);
}

} // namespace nimbral
