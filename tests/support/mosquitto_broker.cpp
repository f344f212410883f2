/*
 * Runs a mosquitto broker for a test: start() builds a password file with mosquitto_passwd, writes
 * a configuration under the test's folder, launches mosquitto and polls until each listener
 * accepts TCP connections. A WebSocket listener first takes an exclusive file lock shared by all
 * test processes and gets its certificate from TestCertificates. The lock descriptor stays open
 * until the destructor, so other WebSocket brokers wait until this one is gone.
 */
#include "tests/support/mosquitto_broker.h"

#include "tests/support/test_certificates.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QTcpSocket>
#include <QThread>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <unistd.h>

namespace nimbral::test {
namespace {

// One connection attempt of at most 200 ms; start() repeats it until its own deadline.
bool accepts(const QString& address, std::uint16_t port) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress(address), port);
    return socket.waitForConnected(200);
}

// mosquitto's WebSocket listener binds its port on every address, whatever address the
// listener names, so two brokers with WebSockets cannot run at once on this machine. The
// lock (shared by every worktree and test process) makes them take turns.
const char* const kWebSocketLock = "/tmp/nimbral-mosquitto-websockets.lock";
constexpr int kWebSocketLockWaitMs = 90'000;

// Returns a descriptor holding an exclusive flock, or -1 when the file cannot be opened or the
// lock stays taken for 90 s; a non-blocking try every 50 ms lets the deadline be checked.
int takeWebSocketLock() {
    const int fd = ::open(kWebSocketLock, O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) {
        return -1;
    }
    const QDeadlineTimer deadline(kWebSocketLockWaitMs);
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (deadline.hasExpired()) {
            ::close(fd);
            return -1;
        }
        QThread::msleep(50);
    }
    return fd;
}

} // namespace

MosquittoBroker::MosquittoBroker(const QString& directory, Options options)
    : directory_(directory), options_(std::move(options)) {}

// SIGTERM first so mosquitto can exit on its own, SIGKILL only after three seconds; closing the
// lock descriptor then releases the flock for the next WebSocket broker.
MosquittoBroker::~MosquittoBroker() {
    if (process_.state() != QProcess::NotRunning) {
        process_.terminate();
        if (!process_.waitForFinished(3000)) {
            process_.kill();
            process_.waitForFinished(3000);
        }
    }
    if (webSocketLock_ >= 0) {
        ::close(webSocketLock_);
    }
}

bool MosquittoBroker::start() {
    const QDir dir(directory_);
    const QString passwords = dir.filePath(QStringLiteral("mosquitto.passwd"));
    QFile(passwords).remove();
    for (auto it = options_.users.cbegin(); it != options_.users.cend(); ++it) {
        QProcess tool;
        tool.setProcessChannelMode(QProcess::MergedChannels);
        QStringList arguments{QStringLiteral("-b")};
        // Only the first user's call creates the file: with two users the first runs "-c -b file
        // user pass", the second "-b file user pass".
        if (!QFile::exists(passwords)) {
            arguments.prepend(QStringLiteral("-c"));
        }
        tool.start(QStringLiteral("mosquitto_passwd"),
                   arguments + QStringList{passwords, it.key(), it.value()});
        // A hang past ten seconds or a nonzero exit fails the test with the tool's merged output.
        if (!tool.waitForFinished(10'000) || tool.exitCode() != 0) {
            ADD_FAILURE() << "mosquitto_passwd: " << tool.readAll().toStdString();
            return false;
        }
    }

    // Run as whoever runs the test: as root, mosquitto would otherwise drop to its own
    // user, which cannot read the test's private folder.
    const passwd* user = ::getpwuid(::getuid());
    QString config;
    // No Nagle delays: latency measured through the broker should be the clients' own.
    config +=
        QStringLiteral("per_listener_settings true\npersistence false\nset_tcp_nodelay true\n");
    config += QStringLiteral("log_dest stderr\nlog_type error\nlog_type warning\n");
    if (user != nullptr) {
        config += QStringLiteral("user %1\n").arg(QString::fromLocal8Bit(user->pw_name));
    }
    config += QStringLiteral("listener %1 %2\nallow_anonymous false\npassword_file %3\n")
                  .arg(kPort)
                  .arg(options_.address, passwords);
    if (options_.webSocketHostName) {
        // A second start() keeps the lock it holds; taking it again through a new descriptor would
        // wait on itself until the deadline.
        if (webSocketLock_ < 0) {
            webSocketLock_ = takeWebSocketLock();
        }
        if (webSocketLock_ < 0) {
            ADD_FAILURE() << "another test's WebSocket broker held port " << kWebSocketPort
                          << " for too long";
            return false;
        }
        dir.mkpath(QStringLiteral("certificates"));
        certificates_ = std::make_unique<TestCertificates>(
            dir.filePath(QStringLiteral("certificates")), *options_.webSocketHostName);
        config += QStringLiteral("listener %1 %2\nprotocol websockets\nallow_anonymous true\n"
                                 "cafile %3\ncertfile %4\nkeyfile %5\n")
                      .arg(kWebSocketPort)
                      .arg(options_.address, certificates_->caFile(),
                           certificates_->certificateFile(), certificates_->keyFile());
    }
    const QString configPath = dir.filePath(QStringLiteral("mosquitto.conf"));
    QFile file(configPath);
    if (!file.open(QIODevice::WriteOnly) || file.write(config.toUtf8()) < 0) {
        ADD_FAILURE() << "cannot write " << configPath.toStdString();
        return false;
    }
    file.close();

    process_.setProcessChannelMode(QProcess::MergedChannels);
    process_.start(QStringLiteral("mosquitto"), {QStringLiteral("-c"), configPath});
    if (!process_.waitForStarted(20000)) {
        ADD_FAILURE() << "mosquitto did not start";
        return false;
    }
    // Polls every 20 ms for up to 30 s; a broker that has exited ends the wait early, and its
    // output goes into the failure message.
    const QDeadlineTimer deadline(30'000);
    while (!deadline.hasExpired()) {
        if (process_.state() == QProcess::NotRunning) {
            break;
        }
        // With WebSockets, both ports must accept before start() reports success.
        if (accepts(options_.address, kPort) &&
            (!options_.webSocketHostName || accepts(options_.address, kWebSocketPort))) {
            return true;
        }
        QThread::msleep(20);
    }
    ADD_FAILURE() << "mosquitto is not listening on " << options_.address.toStdString() << ": "
                  << log().toStdString();
    return false;
}

// Unlike the destructor, sends no SIGTERM first.
void MosquittoBroker::kill() {
    process_.kill();
    process_.waitForFinished(3000);
}

// readAll drains the merged output, so it is appended to log_ to keep earlier text for later
// calls.
QString MosquittoBroker::log() {
    log_ += QString::fromUtf8(process_.readAll());
    return log_;
}

} // namespace nimbral::test
