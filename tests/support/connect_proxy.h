#pragma once

#include <QHostAddress>
#include <QNetworkProxy>
#include <QStringList>
#include <QTcpServer>

#include <cstdint>

namespace nimbral::test {

// An HTTP CONNECT proxy on 127.0.0.1 that leads every tunnel to one upstream address,
// whatever host the client asked for. It lets a cloud link keep its production host name
// (the one its TLS check verifies) while the test broker listens on a loopback address.
// Runs on the event loop of the thread that made it.
class ConnectProxy {
public:
    ConnectProxy(const QHostAddress& upstream, std::uint16_t upstreamPort);

    QNetworkProxy proxy() const;
    // The "host:port" of every CONNECT request so far.
    QStringList requestedTargets() const { return targets_; }

private:
    void accept();

    QTcpServer server_;
    QHostAddress upstream_;
    std::uint16_t upstreamPort_;
    QStringList targets_;
};

} // namespace nimbral::test
