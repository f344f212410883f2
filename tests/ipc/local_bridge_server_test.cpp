#include "ipc/local_bridge_server.h"

#include "core/model/control_error.h"
#include "ipc/bridge_location.h"
#include "ipc/bridge_timings.h"
#include "ipc/bridge_wire.h"
#include "ipc/unique_fd.h"
#include "tests/ipc/bridge_test_support.h"
#include "tests/support/scratch_dir.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <optional>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace nimbral {
namespace {

using namespace std::chrono_literals;
using test::callInBackground;
using test::callOutcome;
using test::CallOutcome;
using test::messageReply;
using test::powerRequest;
using test::runEventsUntil;
using test::runEventsUntilReady;

using test::encoded;
using test::existsAt;

mode_t modeOf(const QString& path) {
    struct stat info {};
    ::lstat(encoded(path).constData(), &info);
    return info.st_mode & 07777;
}

// Whether another process could take the lock now; flock locks belong to the open file,
// so a fresh open stands for another process.
bool lockIsFree(const QString& socketPath) {
    const UniqueFd fd(
        ::open(encoded(BridgeLocation::lockPath(socketPath)).constData(), O_RDWR | O_CLOEXEC));
    return fd.valid() && ::flock(fd.get(), LOCK_EX | LOCK_NB) == 0;
}

// A file under /proc held open, so that it can be read again while the process has no
// descriptor to spare.
class ProcFile {
public:
    explicit ProcFile(const QString& path)
        : fd_(::open(encoded(path).constData(), O_RDONLY | O_CLOEXEC)) {}

    QByteArray read() const {
        QByteArray content;
        if (!fd_.valid() || ::lseek(fd_.get(), 0, SEEK_SET) != 0) {
            return content;
        }
        char buffer[4096];
        for (ssize_t n; (n = ::read(fd_.get(), buffer, sizeof buffer)) > 0;) {
            content.append(buffer, n);
        }
        return content;
    }

private:
    UniqueFd fd_;
};

// Waits, without running the event loop, until the server holds `count` accepted
// connections. Accepted connections carry the listening socket's path in the kernel's
// table of Unix sockets; state "03" is connected, "02" still waiting to be accepted.
bool waitUntilAccepted(const QString& path, int count,
                       const ProcFile& table = ProcFile(QStringLiteral("/proc/net/unix"))) {
    const auto accepted = [&] {
        int found = 0;
        for (const QByteArray& line : table.read().split('\n')) {
            const QList<QByteArray> fields = line.simplified().split(' ');
            found += fields.size() == 8 && fields[5] == "03" && fields[7] == encoded(path);
        }
        return found;
    };
    for (int i = 0; i < 4000 && accepted() < count; ++i) {
        std::this_thread::sleep_for(5ms);
    }
    return accepted() == count;
}

ControlError startError(LocalBridgeServer& server, const QString& path) {
    try {
        server.start(path, [](ControlRequest, LocalBridgeServer::ReplyCallback) {});
    } catch (const ControlException& e) {
        return e.error();
    }
    ADD_FAILURE() << "start succeeded";
    return ControlError::deviceUnavailable;
}

// Answers every request at once with its action, and counts the requests it saw.
struct EchoHandler {
    std::shared_ptr<std::atomic<int>> calls = std::make_shared<std::atomic<int>>(0);
    LocalBridgeServer::Handler handler() const {
        return [calls = calls](ControlRequest request, LocalBridgeServer::ReplyCallback reply) {
            ++*calls;
            reply(messageReply(request.action + QLatin1Char(' ') + request.deviceID.value_or("")));
        };
    }
};

CallOutcome callServed(const QString& path, const QString& deviceID = QStringLiteral("A")) {
    auto future = callInBackground(powerRequest(deviceID), path);
    EXPECT_TRUE(runEventsUntilReady(future));
    return future.get();
}

// A server of this process on a socket in the test's own folder.
struct ServedSocket {
    explicit ServedSocket(LocalBridgeServer::Handler handler) {
        server.start(path, std::move(handler));
    }
    test::ScratchDir scratch;
    const QString path = scratch.file(QStringLiteral("nimbral.sock"));
    LocalBridgeServer server;
};

TEST(LocalBridgeServer, ServesFromAPrivateSocketAndHoldsTheLock) {
    test::ScratchDir scratch;
    const QString folder = scratch.file(QStringLiteral("run/K7VW2M4PXR.nimbral"));
    const QString path = folder + QStringLiteral("/nimbral.sock");
    LocalBridgeServer server;
    EchoHandler echo;
    server.start(path, echo.handler());

    EXPECT_EQ(modeOf(folder), 0700u);
    EXPECT_EQ(modeOf(path), 0600u);
    EXPECT_TRUE(existsAt(BridgeLocation::lockPath(path)));
    EXPECT_EQ(modeOf(BridgeLocation::lockPath(path)), 0600u);
    EXPECT_FALSE(lockIsFree(path));
    EXPECT_EQ(callServed(path, "B"), CallOutcome(messageReply("set_power B")));

    // A second start changes nothing.
    EXPECT_EQ(startError(server, path), ControlError::busy);
    EXPECT_TRUE(existsAt(path));
    EXPECT_FALSE(lockIsFree(path));
    EXPECT_EQ(callServed(path, "C"), CallOutcome(messageReply("set_power C")));
    EXPECT_EQ(echo.calls->load(), 2);
}

TEST(LocalBridgeServer, UsesTheDefaultLocation) {
    test::ScratchDir scratch;
    qputenv("XDG_RUNTIME_DIR", encoded(scratch.path()));
    LocalBridgeServer server;
    server.start(std::nullopt, EchoHandler().handler());
    EXPECT_EQ(modeOf(BridgeLocation::containerPath()), 0700u);
    auto future = callInBackground(powerRequest("D"), std::nullopt);
    ASSERT_TRUE(runEventsUntilReady(future));
    EXPECT_EQ(future.get(), CallOutcome(messageReply("set_power D")));
}

TEST(LocalBridgeServer, ReplacesOnlyAStaleSocketOfItsOwnUser) {
    test::ScratchDir scratch;
    const QString path = scratch.file(QStringLiteral("nimbral.sock"));
    const QString target = scratch.file(QStringLiteral("target"));
    QFile targetFile(target);
    ASSERT_TRUE(targetFile.open(QIODevice::WriteOnly));
    targetFile.write("precious");
    targetFile.close();

    const auto makeStaleSocket = [&] {
        const UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM, 0));
        const sockaddr_un address = makeUnixAddress(path);
        return ::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    };
    const auto makeFile = [&] {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write("precious") == 8;
    };
    const auto makeLink = [&] {
        return ::symlink(encoded(target).constData(), encoded(path).constData()) == 0;
    };
    const auto makeDirectory = [&] {
        return ::mkdir(encoded(path).constData(), 0700) == 0;
    };
    const auto makeForeignSocket = [&] {
        return makeStaleSocket() && ::lchown(encoded(path).constData(), 65534, 65534) == 0;
    };

    struct Case {
        const char* name;
        std::function<bool()> make;
        bool replaced;
    };
    std::vector<Case> cases = {
        {"stale socket", makeStaleSocket, true},
        {"regular file", makeFile, false},
        {"symbolic link", makeLink, false},
        {"directory", makeDirectory, false},
    };
    if (::getuid() == 0) {
        cases.push_back({"socket of another user", makeForeignSocket, false});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.make());
        struct stat before {};
        ::lstat(encoded(path).constData(), &before);
        LocalBridgeServer server;
        if (c.replaced) {
            server.start(path, EchoHandler().handler());
            EXPECT_EQ(callServed(path), CallOutcome(messageReply("set_power A")));
            server.stop();
        } else {
            EXPECT_EQ(startError(server, path), ControlError::appUnavailable);
            struct stat after {};
            ASSERT_EQ(::lstat(encoded(path).constData(), &after), 0);
            EXPECT_EQ(after.st_ino, before.st_ino);
            EXPECT_EQ(after.st_mode, before.st_mode);
            EXPECT_TRUE(lockIsFree(path));
            std::error_code ignored;
            std::filesystem::remove(encoded(path).toStdString(), ignored);
        }
        EXPECT_FALSE(existsAt(path));
    }
    ASSERT_TRUE(targetFile.open(QIODevice::ReadOnly));
    EXPECT_EQ(targetFile.readAll(), QByteArray("precious"));
}

TEST(LocalBridgeServer, RefusesPlacesItCannotUse) {
    test::ScratchDir scratch;
    LocalBridgeServer server;
    // Too long for a socket address.
    const QString tooLong = scratch.file(QString(110, QLatin1Char('x')));
    EXPECT_EQ(startError(server, tooLong), ControlError::appUnavailable);
    EXPECT_FALSE(existsAt(BridgeLocation::lockPath(tooLong)));

    // The folder cannot be created: a file is in the way.
    QFile blocker(scratch.file(QStringLiteral("blocker")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_THROW(
        server.start(scratch.file(QStringLiteral("blocker/nimbral.sock")), EchoHandler().handler()),
        std::filesystem::filesystem_error);

    // The failed starts left the server idle, so it can start normally now.
    const QString path = scratch.file(QStringLiteral("nimbral.sock"));
    server.start(path, EchoHandler().handler());
    EXPECT_EQ(callServed(path), CallOutcome(messageReply("set_power A")));
}

TEST(LocalBridgeServer, StopsAndStartsAgain) {
    ServedSocket bridge(EchoHandler().handler());
    bridge.server.stop();
    EXPECT_FALSE(existsAt(bridge.path));
    EXPECT_TRUE(existsAt(BridgeLocation::lockPath(bridge.path)));
    EXPECT_TRUE(lockIsFree(bridge.path));
    EXPECT_EQ(callOutcome(powerRequest(), bridge.path), CallOutcome(ControlError::appUnavailable));
    bridge.server.stop();

    bridge.server.start(bridge.path, EchoHandler().handler());
    EXPECT_EQ(callServed(bridge.path), CallOutcome(messageReply("set_power A")));

    // Letting the server go has the same effect as stop().
    {
        LocalBridgeServer second;
        const QString other = bridge.scratch.file(QStringLiteral("other.sock"));
        second.start(other, EchoHandler().handler());
        EXPECT_FALSE(lockIsFree(other));
    }
    EXPECT_FALSE(existsAt(bridge.scratch.file(QStringLiteral("other.sock"))));
    EXPECT_TRUE(lockIsFree(bridge.scratch.file(QStringLiteral("other.sock"))));
}

TEST(LocalBridgeServer, SendsOneWholeReplyWhenTheHandlerAnswersMoreThanOnce) {
    std::optional<LocalBridgeServer::ReplyCallback> kept;
    ServedSocket bridge([&kept](ControlRequest, LocalBridgeServer::ReplyCallback reply) {
        // From another thread, twice. The connection may take up the first reply before the
        // second is stored, so either may be the one sent; never both, never a mix.
        std::thread([reply] {
            reply(messageReply("first"));
            reply(messageReply("second"));
        }).join();
        kept = std::move(reply);
    });
    const CallOutcome outcome = callServed(bridge.path);
    EXPECT_TRUE(outcome == CallOutcome(messageReply("first")) ||
                outcome == CallOutcome(messageReply("second")));
    // A reply after the exchange is over goes nowhere, and the next request is served afresh.
    ASSERT_TRUE(kept.has_value());
    (*kept)(messageReply("third"));
    const CallOutcome next = callServed(bridge.path);
    EXPECT_TRUE(next == CallOutcome(messageReply("first")) ||
                next == CallOutcome(messageReply("second")));
}

TEST(LocalBridgeServer, AnswersAHandlerThatNeverRepliesWithUnconfirmedChange) {
    const ScopedBridgeTimings timings(test::patientTimingsWith(&BridgeTimings::replyWait, 0.3));
    std::optional<LocalBridgeServer::ReplyCallback> kept;
    ServedSocket bridge([&kept](ControlRequest, LocalBridgeServer::ReplyCallback reply) {
        kept = std::move(reply);
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(callServed(bridge.path),
              CallOutcome(ControlReply::failure(ControlError::unconfirmedChange)));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 250ms);
    // A reply after the connection gave up goes nowhere.
    ASSERT_TRUE(kept.has_value());
    (*kept)(messageReply("too late"));
}

// A handler that lets its reply callback go without calling it can never answer: the
// connection says so at once instead of waiting out the reply time, an hour here, so that
// the answer arrives within callServed's wait only if it did not wait it out.
TEST(LocalBridgeServer, AnswersAtOnceWhenTheHandlerDropsItsReplyCallback) {
    const ScopedBridgeTimings timings(test::patientTimingsWith(&BridgeTimings::replyWait, 3600.0));
    ServedSocket bridge([](ControlRequest, LocalBridgeServer::ReplyCallback) {});
    EXPECT_EQ(callServed(bridge.path),
              CallOutcome(ControlReply::failure(ControlError::unconfirmedChange)));
}

TEST(LocalBridgeServer, SkipsTheHandlerWhenTheMainThreadIsLate) {
    // The main thread is busy until the client has its answer. The connection gives up on the
    // handler after the reply wait, which is no shorter than the start deadline and starts
    // only once the request is queued: by then the request has waited past its deadline,
    // however slowly the machine ran, and the main thread must skip it when it gets to it.
    BridgeTimings late = test::patientTimingsWith(&BridgeTimings::startDeadline, 0.2);
    late.replyWait = 0.2;
    std::optional<ScopedBridgeTimings> timings(std::in_place, late);
    EchoHandler echo;
    ServedSocket bridge(echo.handler());
    auto future = callInBackground(powerRequest(QStringLiteral("late")), bridge.path);
    ASSERT_EQ(future.wait_for(20s), std::future_status::ready);
    EXPECT_EQ(future.get(), CallOutcome(ControlReply::failure(ControlError::unconfirmedChange)));
    timings.reset();
    // Once the main thread keeps up, requests reach the handler again. The late request was
    // queued before this one, so by the time this one is served it was skipped.
    EXPECT_EQ(callServed(bridge.path), CallOutcome(messageReply("set_power A")));
    EXPECT_EQ(echo.calls->load(), 1);
}

TEST(LocalBridgeServer, ConnectionsInServiceOutliveStop) {
    std::optional<LocalBridgeServer::ReplyCallback> kept;
    ServedSocket bridge([&kept](ControlRequest, LocalBridgeServer::ReplyCallback reply) {
        kept = std::move(reply);
    });
    auto future = callInBackground(powerRequest(), bridge.path);
    ASSERT_TRUE(runEventsUntil([&kept] { return kept.has_value(); }));
    bridge.server.stop();
    EXPECT_FALSE(existsAt(bridge.path));
    (*kept)(messageReply("after stop"));
    ASSERT_TRUE(runEventsUntilReady(future));
    EXPECT_EQ(future.get(), CallOutcome(messageReply("after stop")));
}

// Letting the server go while requests are in flight: one handler still holds its reply
// callback and answers afterwards; another request reached the main thread's queue but
// not yet the handler, whose owner is gone, so it never runs and the client is told at once
// that the change is unconfirmed. The reply wait is the patient one, so both connections
// stay in service until the test ends them, and the second is not answered by waiting out
// the reply time.
TEST(LocalBridgeServer, RequestsInFlightWhenTheServerGoes) {
    test::ScratchDir scratch;
    const QString path = scratch.file(QStringLiteral("nimbral.sock"));
    std::optional<LocalBridgeServer::ReplyCallback> kept;
    int calls = 0;
    auto server = std::make_unique<LocalBridgeServer>();
    server->start(path, [&](ControlRequest, LocalBridgeServer::ReplyCallback reply) {
        ++calls;
        kept = std::move(reply);
    });
    auto held = callInBackground(powerRequest(QStringLiteral("held")), path);
    ASSERT_TRUE(runEventsUntil([&kept] { return kept.has_value(); }));

    // The second request waits for the main thread, which is busy until the server is gone.
    // Once accepted, its connection is served to the end whether or not its request was
    // handed to the main thread before the server went.
    auto queued = callInBackground(powerRequest(QStringLiteral("queued")), path);
    ASSERT_TRUE(waitUntilAccepted(path, 2));
    server.reset();
    EXPECT_FALSE(existsAt(path));

    (*kept)(messageReply("after the server"));
    ASSERT_TRUE(runEventsUntilReady(held));
    EXPECT_EQ(held.get(), CallOutcome(messageReply("after the server")));
    ASSERT_TRUE(runEventsUntilReady(queued));
    EXPECT_EQ(queued.get(), CallOutcome(ControlReply::failure(ControlError::unconfirmedChange)));
    EXPECT_EQ(calls, 1);
}

TEST(LocalBridgeServer, AdmitsSixteenConnectionsAtOnce) {
    std::map<QString, LocalBridgeServer::ReplyCallback> held;
    ServedSocket bridge([&held](ControlRequest request, LocalBridgeServer::ReplyCallback reply) {
        held.emplace(request.deviceID.value_or(""), std::move(reply));
    });
    std::vector<std::future<CallOutcome>> calls;
    for (int i = 0; i < 16; ++i) {
        calls.push_back(callInBackground(powerRequest(QString::number(i)), bridge.path));
    }
    ASSERT_TRUE(runEventsUntil([&held] { return held.size() == 16; }));
    // The 17th is closed without a reply while all 16 are in service.
    EXPECT_EQ(callOutcome(powerRequest(), bridge.path),
              CallOutcome(ControlError::connectionFailed));

    held.at("0")(messageReply("freed"));
    ASSERT_TRUE(runEventsUntilReady(calls[0]));
    EXPECT_EQ(calls[0].get(), CallOutcome(messageReply("freed")));
    // The freed place serves a new connection.
    auto next = callInBackground(powerRequest("next"), bridge.path);
    ASSERT_TRUE(runEventsUntil([&held] { return held.size() == 17; }));
    held.at("next")(messageReply("served"));
    ASSERT_TRUE(runEventsUntilReady(next));
    EXPECT_EQ(next.get(), CallOutcome(messageReply("served")));
    for (int i = 1; i < 16; ++i) {
        held.at(QString::number(i))(messageReply(QString::number(i)));
        ASSERT_TRUE(runEventsUntilReady(calls[i]));
        EXPECT_EQ(calls[i].get(), CallOutcome(messageReply(QString::number(i))));
    }
}

// Many clients at once, each waiting for its reply before sending the next request.
TEST(LocalBridgeServer, ServesSixteenBusyClientsWithoutAnError) {
    EchoHandler echo;
    ServedSocket bridge(echo.handler());
    constexpr int kClients = 16;
    constexpr int kRequests = 1000;
    std::atomic<int> failures{0};
    std::atomic<int> finished{0};
    std::vector<std::thread> clients;
    for (int c = 0; c < kClients; ++c) {
        clients.emplace_back([&, c] {
            for (int i = 0; i < kRequests; ++i) {
                const QString id = QStringLiteral("%1-%2").arg(c).arg(i);
                if (callOutcome(powerRequest(id), bridge.path) !=
                    CallOutcome(messageReply(QStringLiteral("set_power ") + id))) {
                    ++failures;
                }
            }
            ++finished;
        });
    }
    EXPECT_TRUE(runEventsUntil([&] { return finished == kClients; }, 60s));
    for (std::thread& client : clients) {
        client.join();
    }
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(echo.calls->load(), kClients * kRequests);
}

// The thread of this process with the given name, or -1. A thread names itself once it runs,
// which may be a while after it started on a loaded machine, so this waits up to 20 s for it.
pid_t findThread(const char* name) {
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (int attempt = 0; attempt < 4000; ++attempt) {
        for (const QString& tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile comm(tasks.filePath(tid + QStringLiteral("/comm")));
            if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == name) {
                return tid.toInt();
            }
        }
        std::this_thread::sleep_for(5ms);
    }
    return -1;
}

// What a thread of this process is doing, as the kernel reports it: the system call it is
// blocked in, and how many times it has gone to sleep so far.
class ThreadState {
public:
    explicit ThreadState(pid_t tid)
        : syscall_(QStringLiteral("/proc/self/task/%1/syscall").arg(tid)),
          status_(QStringLiteral("/proc/self/task/%1/status").arg(tid)) {}

    // The number of the system call the thread is blocked in; none while it runs.
    std::optional<long> blockedIn() const {
        const QList<QByteArray> fields = syscall_.read().trimmed().split(' ');
        bool ok = false;
        const long number = fields.value(0).toLong(&ok);
        return ok && fields.size() > 1 ? std::optional<long>(number) : std::nullopt;
    }

    long sleeps() const {
        for (const QByteArray& line : status_.read().split('\n')) {
            if (line.startsWith("voluntary_ctxt_switches:")) {
                return line.mid(line.indexOf(':') + 1).trimmed().toLong();
            }
        }
        return -1;
    }

    // Polls until the condition holds, up to the limit; polling only observes the thread.
    bool waitUntil(const std::function<bool()>& condition,
                   std::chrono::milliseconds limit = 20s) const {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!condition()) {
            if (std::chrono::steady_clock::now() >= deadline) {
                return false;
            }
            std::this_thread::sleep_for(1ms);
        }
        return true;
    }

private:
    ProcFile syscall_;
    ProcFile status_;
};

// Interrupts the named thread of this process repeatedly with a signal whose handler does
// not restart system calls. The handler stays installed afterwards: the last signal sent may
// not have reached a thread that a busy machine has not run since, and the signal's default
// action would end the process.
class ThreadInterrupter {
public:
    explicit ThreadInterrupter(const char* threadName) {
        struct sigaction action {};
        action.sa_handler = [](int) {
        };
        sigemptyset(&action.sa_mask);
        sigaction(SIGUSR2, &action, nullptr);
        tid_ = findThread(threadName);
        thread_ = std::thread([this] {
            while (!stop_) {
                ::syscall(SYS_tgkill, ::getpid(), tid_, SIGUSR2);
                std::this_thread::sleep_for(5ms);
            }
        });
    }
    ~ThreadInterrupter() {
        stop_ = true;
        thread_.join();
    }
    bool found() const { return tid_ > 0; }

private:
    pid_t tid_ = -1;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

TEST(LocalBridgeServer, AcceptLoopOutlivesSignals) {
    ServedSocket bridge(EchoHandler().handler());
    const pid_t acceptTid = findThread("nimbral-accept");
    ASSERT_GT(acceptTid, 0);
    const ThreadState acceptLoop(acceptTid);
    ASSERT_TRUE(acceptLoop.waitUntil([&] { return acceptLoop.blockedIn() == SYS_accept4; }));
    const long sleepsInAccept = acceptLoop.sleeps();
    {
        ThreadInterrupter interrupter("nimbral-accept");
        ASSERT_TRUE(interrupter.found());
        // Each signal ends the accept() the loop sleeps in, and the loop goes back to sleep in
        // a new one: a few sleeps more mean that it came through a few interruptions.
        EXPECT_TRUE(
            acceptLoop.waitUntil([&] { return acceptLoop.sleeps() >= sleepsInAccept + 5; }));
    }
    EXPECT_EQ(callServed(bridge.path), CallOutcome(messageReply("set_power A")));
}

TEST(LocalBridgeServer, AcceptLoopOutlivesRunningOutOfDescriptors) {
    ServedSocket bridge(EchoHandler().handler());
    const pid_t acceptTid = findThread("nimbral-accept");
    ASSERT_GT(acceptTid, 0);
    const ThreadState acceptLoop(acceptTid);
    // Linux takes the new connection's descriptor number before accept() waits, so once
    // the loop sleeps in accept() one connection can still be taken with none left.
    ASSERT_TRUE(acceptLoop.waitUntil([&] { return acceptLoop.blockedIn() == SYS_accept4; }));
    const long sleepsInAccept = acceptLoop.sleeps();
    const ProcFile unixSockets(QStringLiteral("/proc/net/unix"));

    std::vector<UniqueFd> clients;
    for (int i = 0; i < 2; ++i) {
        clients.emplace_back(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        ASSERT_TRUE(clients.back().valid());
    }
    // Take every free descriptor. The blocked accept() has reserved its own already, so it
    // takes the first connection; the next accept() then fails with EMFILE while the
    // second connection waits in the backlog.
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    const rlimit lowered{std::min<rlim_t>(1024, limit.rlim_cur), limit.rlim_max};
    ::setrlimit(RLIMIT_NOFILE, &lowered);
    std::vector<UniqueFd> hogs;
    for (;;) {
        UniqueFd fd(::open("/dev/null", O_RDONLY | O_CLOEXEC));
        if (!fd.valid()) {
            break;
        }
        hogs.push_back(std::move(fd));
    }
    ASSERT_EQ(errno, EMFILE);
    const sockaddr_un address = makeUnixAddress(bridge.path);
    for (const UniqueFd& client : clients) {
        ASSERT_EQ(
            ::connect(client.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address),
            0);
    }
    // The first connection is taken. Handing it to a worker seldom sleeps, twice at most (a
    // contended lock, a new worker's stack); every other sleep of the loop is a back-off from
    // a failed accept(). So a third sleep means that accept() has failed for want of a
    // descriptor at least once.
    const bool firstTaken = waitUntilAccepted(bridge.path, 1, unixSockets);
    const bool ranOut =
        acceptLoop.waitUntil([&] { return acceptLoop.sleeps() >= sleepsInAccept + 3; });
    const bool secondWaits = waitUntilAccepted(bridge.path, 1, unixSockets);
    hogs.clear();
    ::setrlimit(RLIMIT_NOFILE, &limit);
    EXPECT_TRUE(firstTaken);
    EXPECT_TRUE(ranOut);
    EXPECT_TRUE(secondWaits);

    std::vector<std::optional<QByteArray>> lines(clients.size());
    // The lines are read only once the count says their threads are done with them.
    std::atomic<size_t> exchanged{0};
    std::vector<std::thread> exchanges;
    for (size_t i = 0; i < clients.size(); ++i) {
        exchanges.emplace_back([&, i] {
            try {
                writeBridgeLine(clients[i].get(),
                                encodeBridgeRequest(powerRequest(QString::number(i))));
                lines[i] = readBridgeLine(clients[i].get());
            } catch (const ControlException&) {
                lines[i] = QByteArray();
            }
            ++exchanged;
        });
    }
    EXPECT_TRUE(runEventsUntil([&] { return exchanged == clients.size(); }, 20s));
    for (std::thread& exchange : exchanges) {
        exchange.join();
    }
    for (size_t i = 0; i < clients.size(); ++i) {
        EXPECT_EQ(lines[i], encodeBridgeReply(messageReply("set_power " + QString::number(i))));
    }
}

// Descriptors of a child process, as the paths or socket names they point at.
QStringList descriptorTargets(pid_t pid) {
    QStringList targets;
    const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
    for (const QString& fd : fds.entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot)) {
        char buffer[256] = {};
        const ssize_t n =
            ::readlink(encoded(fds.filePath(fd)).constData(), buffer, sizeof buffer - 1);
        if (n > 0) {
            targets << QString::fromUtf8(buffer, n);
        }
    }
    return targets;
}

QStringList ownSockets() {
    QStringList sockets;
    for (const QString& target : descriptorTargets(::getpid())) {
        if (target.startsWith(QLatin1String("socket:"))) {
            sockets << target;
        }
    }
    return sockets;
}

// A program the app starts must not inherit the lock, which would keep the next copy of
// the app from starting after this one ended, nor any bridge socket.
TEST(LocalBridgeServer, ChildProcessesInheritNoBridgeDescriptor) {
    test::ScratchDir scratch;
    const QString path = scratch.file(QStringLiteral("nimbral.sock"));
    const QStringList socketsBefore = ownSockets();
    LocalBridgeServer server;
    std::optional<LocalBridgeServer::ReplyCallback> kept;
    server.start(path, [&kept](ControlRequest, LocalBridgeServer::ReplyCallback reply) {
        kept = std::move(reply);
    });
    auto call = callInBackground(powerRequest(), path);
    ASSERT_TRUE(runEventsUntil([&kept] { return kept.has_value(); }));

    QStringList bridgeSockets = ownSockets();
    for (const QString& socket : socketsBefore) {
        bridgeSockets.removeAll(socket);
    }
    EXPECT_GE(bridgeSockets.size(), 2); // listening and in service (the client's as well)

    // The child lives until the test has read its descriptors and ends it.
    pid_t child = -1;
    char sleepPath[] = "/bin/sleep";
    char seconds[] = "600";
    char* argv[] = {sleepPath, seconds, nullptr};
    ASSERT_EQ(::posix_spawn(&child, sleepPath, nullptr, nullptr, argv, environ), 0);
    const QStringList inherited = descriptorTargets(child);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);

    EXPECT_FALSE(inherited.contains(QFileInfo(BridgeLocation::lockPath(path)).canonicalFilePath()));
    for (const QString& socket : bridgeSockets) {
        EXPECT_FALSE(inherited.contains(socket)) << socket.toStdString();
    }
    (*kept)(messageReply("done"));
    ASSERT_TRUE(runEventsUntilReady(call));
}

} // namespace
} // namespace nimbral
