#include "core/link/dyson_connection.h"
#include "core/link/link_texts.h"
#include "tests/core/link_test_support.h"
#include "tests/support/scripted_broker.h"

#include <QElapsedTimer>
#include <QHostAddress>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <memory>

namespace nimbral {
namespace {

using test::LinkRecorder;
using test::ScriptedBroker;
using test::status;

// A port on one loopback address without a broker behind it. Bound without listening,
// it refuses every connection. Listening with a queue of one place that a connection of
// its own fills, it leaves every further one unanswered: the kernel drops the handshake,
// as on an address that swallows packets.
class FallbackHeldPort {
public:
    enum class Kind { refuses, hangs };

    // Nothing when the port cannot be had on `address` (taken, or no such address here).
    static std::unique_ptr<FallbackHeldPort> hold(const QHostAddress& address, quint16 port,
                                                  Kind kind) {
        auto held = std::unique_ptr<FallbackHeldPort>(new FallbackHeldPort);
        sockaddr_storage storage{};
        socklen_t length = 0;
        if (address.protocol() == QAbstractSocket::IPv6Protocol) {
            auto* ipv6 = reinterpret_cast<sockaddr_in6*>(&storage);
            ipv6->sin6_family = AF_INET6;
            ipv6->sin6_port = htons(port);
            const Q_IPV6ADDR bytes = address.toIPv6Address();
            std::memcpy(&ipv6->sin6_addr, bytes.c, sizeof bytes.c);
            length = sizeof *ipv6;
        } else {
            auto* ipv4 = reinterpret_cast<sockaddr_in*>(&storage);
            ipv4->sin_family = AF_INET;
            ipv4->sin_port = htons(port);
            ipv4->sin_addr.s_addr = htonl(address.toIPv4Address());
            length = sizeof *ipv4;
        }
        auto* where = reinterpret_cast<sockaddr*>(&storage);
        held->fd_ = ::socket(storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (held->fd_ < 0 || ::bind(held->fd_, where, length) != 0 ||
            ::getsockname(held->fd_, where, &length) != 0) {
            return nullptr;
        }
        held->port_ = ntohs(storage.ss_family == AF_INET6
                                ? reinterpret_cast<sockaddr_in6*>(&storage)->sin6_port
                                : reinterpret_cast<sockaddr_in*>(&storage)->sin_port);
        if (kind == Kind::hangs) {
            // The queue counts as full once it holds one more than its length, 0.
            held->filler_ = ::socket(storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
            pollfd queued{held->fd_, POLLIN, 0};
            if (::listen(held->fd_, 0) != 0 || held->filler_ < 0 ||
                ::connect(held->filler_, where, length) != 0 || ::poll(&queued, 1, 20'000) != 1) {
                ADD_FAILURE() << "cannot fill the queue of " << address.toString().toStdString();
                return nullptr;
            }
        }
        return held;
    }

    ~FallbackHeldPort() {
        for (int fd : {filler_, fd_}) {
            if (fd >= 0) {
                ::close(fd);
            }
        }
    }
    FallbackHeldPort(const FallbackHeldPort&) = delete;
    FallbackHeldPort& operator=(const FallbackHeldPort&) = delete;

    quint16 port() const { return port_; }

private:
    FallbackHeldPort() = default;
    int fd_ = -1;
    int filler_ = -1;
    quint16 port_ = 0;
};

enum class FallbackSide { refuses, hangs, listens };

// One loopback address at the port both share: a scripted broker or a held port.
struct FallbackEnd {
    std::unique_ptr<ScriptedBroker> broker;
    std::unique_ptr<FallbackHeldPort> held;

    // Takes `port` (0: one of the system's choosing) on `address`; its port, or 0.
    quint16 take(const QHostAddress& address, quint16 port, FallbackSide side) {
        broker.reset();
        held.reset();
        if (side == FallbackSide::listens) {
            broker = std::make_unique<ScriptedBroker>(address, port);
            return broker->listening() ? broker->port() : 0;
        }
        held =
            FallbackHeldPort::hold(address, port,
                                   side == FallbackSide::hangs ? FallbackHeldPort::Kind::hangs
                                                               : FallbackHeldPort::Kind::refuses);
        return held ? held->port() : 0;
    }
};

// The link given several addresses of one purifier, on 127.0.0.1 and ::1 at one port, with
// a per-address limit of its test's choosing.
class LinkAddressFallbackTest : public ::testing::Test {
protected:
    static constexpr int kFallbackLimitMs = 300;

    void SetUp() override {
        if (!FallbackHeldPort::hold(QHostAddress::LocalHostIPv6, 0,
                                    FallbackHeldPort::Kind::refuses)) {
            GTEST_SKIP() << "no IPv6 loopback address here";
        }
        recorder.attach(link);
        DysonConnectionTestAccess::setAddressLimit(link, kFallbackLimitMs);
    }

    // Sets each address up as told, at one port; false if no free port fitted both.
    bool takePort(FallbackSide ipv4Side, FallbackSide ipv6Side) {
        for (int attempt = 0; attempt < 20; ++attempt) {
            port = ipv6.take(QHostAddress::LocalHostIPv6, 0, ipv6Side);
            if (port != 0 && ipv4.take(QHostAddress::LocalHost, port, ipv4Side) == port) {
                return true;
            }
        }
        return false;
    }

    FallbackEnd ipv4;
    FallbackEnd ipv6;
    quint16 port = 0;
    DysonConnection link;
    LinkRecorder recorder;
};

TEST_F(LinkAddressFallbackTest, TriesEachAddressInTurnIPv4FirstAndFailsOnlyAfterTheLast) {
    enum class Reached { ipv4, ipv6, none };
    struct Case {
        const char* name;
        const char* hosts;
        FallbackSide ipv4Side;
        FallbackSide ipv6Side;
        Reached reached;
        bool waitsForTheLimit; // an address that hangs comes before the outcome
    };
    const Case cases[] = {
        {"IPv4 refused, IPv6 listening", "127.0.0.1,::1", FallbackSide::refuses,
         FallbackSide::listens, Reached::ipv6, false},
        {"IPv4 given last, both listening", "::1,127.0.0.1", FallbackSide::listens,
         FallbackSide::listens, Reached::ipv4, false},
        {"IPv4 hanging, IPv6 listening", "127.0.0.1,::1", FallbackSide::hangs,
         FallbackSide::listens, Reached::ipv6, true},
        {"an unscoped link-local address, an empty item and repeats on the way",
         "fe80::1,,127.0.0.1, 127.0.0.1,::1", FallbackSide::refuses, FallbackSide::listens,
         Reached::ipv6, false},
        {"both refused", "127.0.0.1,::1", FallbackSide::refuses, FallbackSide::refuses,
         Reached::none, false},
        {"IPv4 hanging, IPv6 refused", "::1,127.0.0.1", FallbackSide::hangs, FallbackSide::refuses,
         Reached::none, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(takePort(c.ipv4Side, c.ipv6Side));
        recorder.events.clear();
        QElapsedTimer elapsed;
        elapsed.start();
        link.connect(QString::fromLatin1(c.hosts), QStringLiteral("NK6-EU-MHA0000A"),
                     QStringLiteral("438K"), QStringLiteral("local-credential"), port);
        if (c.reached == Reached::none) {
            ASSERT_TRUE(recorder.waitFor(status(linktext::kConnectionFailed)));
            EXPECT_EQ(
                recorder.events,
                QStringList({QStringLiteral("ready:false"), status(linktext::kConnecting),
                             QStringLiteral("ready:false"), status(linktext::kConnectionFailed)}));
            EXPECT_FALSE(DysonConnectionTestAccess::watchdogRunning(link));
        } else {
            ScriptedBroker& reached = *(c.reached == Reached::ipv4 ? ipv4 : ipv6).broker;
            const auto connect = reached.nextPacket();
            ASSERT_TRUE(connect);
            EXPECT_EQ(connect->type, 0x10);
            reached.acceptSession();
            ASSERT_TRUE(recorder.waitFor(status(linktext::kConnected)));
            EXPECT_EQ(recorder.events,
                      QStringList({QStringLiteral("ready:false"), status(linktext::kConnecting),
                                   QStringLiteral("ready:true"), status(linktext::kConnected)}));
            const FallbackEnd& other = c.reached == Reached::ipv4 ? ipv6 : ipv4;
            if (other.broker) {
                EXPECT_EQ(other.broker->connectionCount(), 0);
            }
        }
        if (c.waitsForTheLimit) {
            EXPECT_GE(elapsed.elapsed(), kFallbackLimitMs);
        }
        link.disconnect();
    }
}

} // namespace
} // namespace nimbral
