#pragma once

#include "core/link/mqtt_packets.h"

#include <QByteArray>
#include <QList>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

#include <cstdint>
#include <optional>

namespace nimbral::test {

// A broker that does only what its test tells it to, for what a real broker never does:
// malformed lengths, refused CONNACK and SUBACK bodies, QoS 2 deliveries, silence. It
// listens on 127.0.0.1 at a port of the system's choosing, takes the latest client, splits
// what that client sends into packets and writes whatever bytes the test gives it. Runs on
// the test thread's event loop; every wait turns that loop.
class ScriptedBroker {
public:
    ScriptedBroker();
    // Listens on `address` at `port` (0: of the system's choosing) if it can; the caller
    // checks listening(), as a fixed port may be taken.
    ScriptedBroker(const QHostAddress& address, std::uint16_t port);

    bool listening() const { return server_.isListening(); }

    std::uint16_t port() const { return server_.serverPort(); }
    int connectionCount() const { return connections_; }

    bool waitForClient(int timeoutMs = 20000);
    // The next packet the client sent, in order; nothing when none came in time.
    std::optional<MqttPacket> nextPacket(int timeoutMs = 20000);
    // Packets received but not yet taken with nextPacket.
    qsizetype pendingPackets() const { return packets_.size(); }
    bool clientConnected() const;
    bool waitForClientGone(int timeoutMs = 20000);

    void send(const QByteArray& bytes);
    void sendPacket(std::uint8_t type, const QByteArray& body);
    // CONNACK and SUBACK that accept, in one write.
    void acceptSession();
    void closeClient();

private:
    void accept();
    void receive();

    QTcpServer server_;
    QPointer<QTcpSocket> client_;
    int connections_ = 0;
    QByteArray buffer_;
    QList<MqttPacket> packets_;
};

} // namespace nimbral::test
