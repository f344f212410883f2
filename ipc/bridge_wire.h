#pragma once

#include "core/model/control_reply.h"
#include "core/model/control_request.h"

#include <QByteArray>
#include <QString>

#include <sys/un.h>

namespace nimbral {

// The bridge's wire format, shared by client and server. One request per connection: the
// client writes one compact JSON ControlRequest followed by a single 0x0A and then only
// reads; the server answers with one compact JSON ControlReply and its 0x0A, and closes.
// Compact JSON escapes every line feed inside strings, so the terminator is the only 0x0A
// on the wire. Each end talks only to a peer running as its own user.

// A line is at most this many bytes including its terminator.
inline constexpr qsizetype kBridgeLineLimit = 65536;
// Bytes asked for by one receive.
inline constexpr qsizetype kBridgeReceiveChunk = 4096;
// The longest socket path: the 104-byte path field of the platforms the bridge was first
// built for, less its terminating zero. Linux has room for more, but every end keeps the
// same limit so that a path valid for one program is valid for all.
inline constexpr qsizetype kBridgeLongestSocketPath = 103;

// The address of a socket path. Throws ControlException(appUnavailable) for a path that
// does not fit, and for an empty path or one holding a zero byte, which Linux would take
// for an address in the abstract namespace or silently cut short.
sockaddr_un makeUnixAddress(const QString& path);

// Reads one line within the I/O time-out from the start of the read and returns it
// without its terminator; bytes that came with it after the terminator are dropped and
// nothing further is read. Throws
// ControlException(invalidInput) once kBridgeLineLimit bytes arrived without a
// terminator, and ControlException(connectionFailed) when the peer ends, fails or the
// deadline passes before a whole line arrived. A signal only restarts the wait for what
// is left of the deadline.
QByteArray readBridgeLine(int fd);

// Sends the bytes and one 0x0A. Throws ControlException(connectionFailed) when a send
// fails or times out. Never raises SIGPIPE; a signal only restarts the send for what is
// left of the I/O time-out.
void writeBridgeLine(int fd, const QByteArray& bytes);

// Sets the socket's receive and send time-outs to the I/O time-out, ignoring failures.
void setBridgeSocketTimeouts(int fd);

// Whether the connected peer runs as this process's real user, as the kernel reports it.
bool peerIsSameUser(int fd);

// The JSON forms of the two records on the wire. The decoders throw JsonDecodeError.
QByteArray encodeBridgeRequest(const ControlRequest& request);
ControlRequest decodeBridgeRequest(const QByteArray& line);
QByteArray encodeBridgeReply(const ControlReply& reply);
ControlReply decodeBridgeReply(const QByteArray& line);

} // namespace nimbral
