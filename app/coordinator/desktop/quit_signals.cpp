/*
 * Turns SIGTERM, SIGINT and SIGHUP into the Qt signal received. The handler writes the signal
 * number as one byte into a nonblocking socket pair, and a QSocketNotifier on the read end calls
 * drain from the event loop, which emits received for each byte. Only the write call and errno
 * handling run inside the handler itself.
 */
#include "app/coordinator/desktop/quit_signals.h"

#include "app/coordinator/coordinator_log.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace nimbral {

namespace {

// The write end is read by the handler: a plain int, set before the handlers go in.
int pipeEnds[2] = {-1, -1};

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

extern "C" void writeSignal(int signalNumber) {
    // errno is saved and restored because the handler may interrupt code that is about to read it.
    int saved = errno;
    unsigned char byte = static_cast<unsigned char>(signalNumber);
    // A full pipe already holds a pending quit; a lost byte changes nothing.
    [[maybe_unused]] ssize_t written = ::write(pipeEnds[1], &byte, 1);
    errno = saved;
}

} // namespace

QuitSignals::QuitSignals(QObject* parent) : QObject(parent) {
    // Nonblocking ends keep the handler from stalling on a full pipe and let drain stop once the
    // pipe is empty.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, pipeEnds) != 0) {
        qCWarning(lcApp) << "No pipe for quit signals; they end the app at once";
        return;
    }
    notifier_ = new QSocketNotifier(pipeEnds[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &QuitSignals::drain);
    struct sigaction action = {};
    action.sa_handler = writeSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART resumes system calls interrupted by these signals instead of failing them with
    // EINTR.
    action.sa_flags = SA_RESTART;
    for (int number : kSignals) {
        ::sigaction(number, &action, nullptr);
    }
}

QuitSignals::~QuitSignals() {
    if (notifier_ == nullptr) {
        return;
    }
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (int number : kSignals) {
        ::sigaction(number, &action, nullptr);
    }
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
    // The handlers are reset before the ends are closed, so no handler writes to a closed
    // descriptor.
    pipeEnds[0] = pipeEnds[1] = -1;
}

void QuitSignals::drain() {
    unsigned char bytes[16];
    ssize_t count = 0;
    // Reads until the pipe is empty, emitting one received per byte, so two quick signals give two
    // emissions.
    while ((count = ::read(pipeEnds[0], bytes, sizeof bytes)) > 0) {
        for (ssize_t i = 0; i < count; ++i) {
            emit received(bytes[i]);
        }
    }
}

} // namespace nimbral
