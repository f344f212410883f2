#include "ipc/bridge_wire.h"

#include "core/model/control_error.h"
#include "ipc/bridge_timings.h"
#include "ipc/unique_fd.h"
#include "tests/ipc/bridge_test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <future>
#include <optional>
#include <thread>
#include <variant>

#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

namespace nimbral {
namespace {

using namespace std::chrono_literals;

struct SocketPair {
    SocketPair() {
        int fds[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) == 0) {
            near.reset(fds[0]);
            far.reset(fds[1]);
        }
    }
    UniqueFd near;
    UniqueFd far;
};

void sendAll(int fd, const QByteArray& bytes) {
    qsizetype sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.constData() + sent,
                                 static_cast<size_t>(bytes.size() - sent), MSG_NOSIGNAL);
        ASSERT_GT(n, 0);
        sent += n;
    }
}

QByteArray drain(int fd) {
    QByteArray bytes;
    char buffer[4096];
    ssize_t n = 0;
    while ((n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT)) > 0) {
        bytes.append(buffer, n);
    }
    return bytes;
}

std::variant<QByteArray, ControlError> readOutcome(int fd) {
    try {
        return readBridgeLine(fd);
    } catch (const ControlException& e) {
        return e.error();
    }
}

TEST(BridgeWire, AddressHoldsAtMost103BytesOfPath) {
    const QString longest(103, QLatin1Char('a'));
    const sockaddr_un address = makeUnixAddress(longest);
    EXPECT_EQ(address.sun_family, AF_UNIX);
    EXPECT_EQ(QByteArray(address.sun_path), longest.toUtf8());
    EXPECT_EQ(address.sun_path[103], '\0');

    // The limit counts UTF-8 bytes, not characters.
    const QString twoByte = QString(51, QChar(0x00E9)) + QLatin1Char('a');
    EXPECT_EQ(QByteArray(makeUnixAddress(twoByte).sun_path), twoByte.toUtf8());

    const QString refused[] = {
        QString(104, QLatin1Char('a')),
        QString(52, QChar(0x00E9)),
        QString(),
        QStringLiteral("/tmp/a") + QChar(0) + QStringLiteral("b"),
    };
    for (const QString& path : refused) {
        try {
            makeUnixAddress(path);
            ADD_FAILURE() << "accepted " << path.size() << " characters";
        } catch (const ControlException& e) {
            EXPECT_EQ(e.error(), ControlError::appUnavailable);
        }
    }
}

// How the reader assembles a line from what the peer sends, and what it leaves unread.
TEST(BridgeWire, ReadsOneLineAndLeavesTheRest) {
    const ScopedBridgeTimings fast({.io = 0.3});
    struct Case {
        const char* name;
        std::vector<QByteArray> sends;
        bool closeAfter;
        std::variant<QByteArray, ControlError> expected;
        QByteArray leftUnread;
    };
    const QByteArray longest(65535, 'x');
    const Case cases[] = {
        {"split across sends",
         {"{\"ac", "tion\":", "\"x\"}\n"},
         false,
         QByteArray("{\"action\":\"x\"}"),
         {}},
        {"bytes after the terminator", {"abc\ndef\n"}, false, QByteArray("abc"), {}},
        {"empty line", {"\n"}, false, QByteArray(""), {}},
        {"longest line", {longest + "\n"}, false, longest, {}},
        {"over-long line",
         {QByteArray(65536, 'x') + "tail\n"},
         false,
         ControlError::invalidInput,
         "tail\n"},
        {"end before the terminator", {"{}"}, true, ControlError::connectionFailed, {}},
        {"nothing at all", {}, true, ControlError::connectionFailed, {}},
        {"silent peer", {"{}"}, false, ControlError::connectionFailed, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SocketPair pair;
        for (const QByteArray& bytes : c.sends) {
            sendAll(pair.far.get(), bytes);
        }
        if (c.closeAfter) {
            pair.far.reset();
        }
        const auto outcome = readOutcome(pair.near.get());
        EXPECT_EQ(outcome, c.expected);
        EXPECT_EQ(drain(pair.near.get()), c.leftUnread);
    }
}

TEST(BridgeWire, ReadDeadlineCoversTheWholeLine) {
    // A peer that trickles bytes cannot keep the reader waiting past its deadline.
    const ScopedBridgeTimings fast({.io = 0.4});
    SocketPair pair;
    std::atomic<bool> done{false};
    // The trickle stops after 15 s, so that a reader whose deadline each byte renews still
    // ends, well past the bound below.
    const auto start = std::chrono::steady_clock::now();
    std::thread trickle([&] {
        while (!done && std::chrono::steady_clock::now() - start < 15s) {
            ::send(pair.far.get(), "x", 1, MSG_NOSIGNAL);
            std::this_thread::sleep_for(20ms);
        }
    });
    EXPECT_EQ(readOutcome(pair.near.get()),
              (std::variant<QByteArray, ControlError>(ControlError::connectionFailed)));
    const auto elapsed = std::chrono::steady_clock::now() - start;
    done = true;
    trickle.join();
    // The upper bound leaves a loaded machine room; the deadline being renewed would take 15 s.
    EXPECT_GE(elapsed, 350ms);
    EXPECT_LT(elapsed, 10s);
}

TEST(BridgeWire, WritesTheLineWithItsTerminator) {
    SocketPair pair;
    writeBridgeLine(pair.near.get(), "{\"error\":\"busy\"}");
    EXPECT_EQ(drain(pair.far.get()), QByteArray("{\"error\":\"busy\"}\n"));

    // A vanished peer is an error, not a SIGPIPE that ends the process.
    pair.far.reset();
    try {
        writeBridgeLine(pair.near.get(), "{}");
        ADD_FAILURE() << "wrote to a closed peer";
    } catch (const ControlException& e) {
        EXPECT_EQ(e.error(), ControlError::connectionFailed);
    }
}

// Interrupts a thread with a signal whose handler does not restart system calls, so that a
// blocked recv or send returns EINTR. The handler stays installed afterwards: the last signal
// sent may not have reached a thread that a busy machine has not run since, and the signal's
// default action would end the process.
class SignalStorm {
public:
    explicit SignalStorm(pthread_t target) : target_(target) {
        struct sigaction action {};
        action.sa_handler = [](int) {
            ++delivered;
        };
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0;
        sigaction(SIGUSR1, &action, nullptr);
        thread_ = std::thread([this] {
            while (!stop_) {
                pthread_kill(target_, SIGUSR1);
                std::this_thread::sleep_for(10ms);
            }
        });
    }
    ~SignalStorm() {
        stop_ = true;
        thread_.join();
    }
    static inline std::atomic<int> delivered{0};

private:
    pthread_t target_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// The read and write deadlines are the patient ones: the reader waits for the test's line
// and the writer for the test to drain its socket, both after a storm of signals.
TEST(BridgeWire, SignalsDoNotBreakAReadOrAWrite) {
    {
        SocketPair pair;
        std::optional<std::variant<QByteArray, ControlError>> outcome;
        std::thread reader([&] { outcome = readOutcome(pair.near.get()); });
        {
            SignalStorm storm(reader.native_handle());
            std::this_thread::sleep_for(200ms);
        }
        sendAll(pair.far.get(), "line\n");
        reader.join();
        EXPECT_EQ(outcome, (std::variant<QByteArray, ControlError>(QByteArray("line"))));
    }
    EXPECT_GT(SignalStorm::delivered.load(), 0);
    {
        // A small send buffer makes the writer block until the peer drains it.
        SocketPair pair;
        const int small = 4096;
        ::setsockopt(pair.near.get(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
        const QByteArray big(512 * 1024, 'y');
        std::optional<ControlError> failure;
        std::thread writer([&] {
            try {
                writeBridgeLine(pair.near.get(), big);
            } catch (const ControlException& e) {
                failure = e.error();
            }
        });
        {
            SignalStorm storm(writer.native_handle());
            std::this_thread::sleep_for(200ms);
        }
        QByteArray received;
        while (received.size() < big.size() + 1) {
            char buffer[65536];
            const ssize_t n = ::recv(pair.far.get(), buffer, sizeof buffer, 0);
            if (n <= 0) {
                ADD_FAILURE() << "the line ended early"; // and the writer is joined below
                break;
            }
            received.append(buffer, n);
        }
        writer.join();
        EXPECT_EQ(failure, std::nullopt);
        EXPECT_EQ(received, big + "\n");
    }
}

TEST(BridgeWire, SignalsDoNotExtendTheReadDeadline) {
    const ScopedBridgeTimings timings({.io = 0.5});
    SocketPair pair;
    std::optional<std::variant<QByteArray, ControlError>> outcome;
    const auto start = std::chrono::steady_clock::now();
    std::promise<void> finished;
    std::thread reader([&] {
        outcome = readOutcome(pair.near.get());
        finished.set_value();
    });
    {
        // The storm ends before the reader is joined: a joined thread is no target.
        SignalStorm storm(reader.native_handle());
        finished.get_future().wait();
    }
    reader.join();
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(outcome, (std::variant<QByteArray, ControlError>(ControlError::connectionFailed)));
    // The upper bound leaves a loaded machine room; a deadline that each signal renewed would
    // keep the reader waiting for as long as the storm lasts.
    EXPECT_GE(elapsed, 450ms);
    EXPECT_LT(elapsed, 10s);
}

TEST(BridgeWire, RecordsTravelAsCompactJson) {
    ControlRequest request;
    request.action = QStringLiteral("set_fan_speed");
    request.deviceID = QStringLiteral("AB1-EU-XYZ\n2");
    request.speed = 7;
    const QByteArray line = encodeBridgeRequest(request);
    EXPECT_FALSE(line.contains('\n'));
    EXPECT_FALSE(line.contains(' '));
    EXPECT_EQ(decodeBridgeRequest(line), request);

    const ControlReply reply = ControlReply::failure(ControlError::busy, QStringLiteral("a\nb"));
    EXPECT_EQ(decodeBridgeReply(encodeBridgeReply(reply)), reply);
    EXPECT_THROW(decodeBridgeReply(""), JsonDecodeError);
    EXPECT_THROW(decodeBridgeRequest("{\"deviceID\":\"x\"}"), JsonDecodeError);
}

} // namespace
} // namespace nimbral
