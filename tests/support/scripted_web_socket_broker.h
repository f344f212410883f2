#pragma once

#include "core/link/mqtt_packets.h"
#include "tests/support/test_certificates.h"

#include <QByteArray>
#include <QList>
#include <QNetworkRequest>
#include <QPointer>
#include <QWebSocket>
#include <QWebSocketServer>

#include <cstdint>
#include <optional>

namespace nimbral::test {

// The cloud broker's scripted double: a TLS WebSocket server on 127.0.0.1 with a
// certificate for the given host name from a throwaway authority, offering the "mqtt"
// subprotocol. It keeps the latest client's handshake request, splits its binary messages
// into packets (a packet may span messages) and sends whatever messages the test gives it.
class ScriptedWebSocketBroker {
public:
    ScriptedWebSocketBroker(const QString& directory, const QString& hostName);

    std::uint16_t port() const { return server_.serverPort(); }
    QSslCertificate authority() const { return certificates_.authority(); }

    // Refuse the next handshakes (the server answers 403).
    void setRefuseHandshake(bool refuse) { refuse_ = refuse; }

    bool waitForClient(int timeoutMs = 20000);
    QNetworkRequest handshake() const { return handshake_; }
    std::optional<MqttPacket> nextPacket(int timeoutMs = 20000);
    qsizetype pendingPackets() const { return packets_.size(); }
    bool waitForClientGone(int timeoutMs = 20000);
    // The close code the client sent; meaningful once it is gone.
    int closeCode() const { return closeCode_; }

    void sendBinary(const QByteArray& message);
    void sendText(const QString& message);
    // Closes the connection from the server's side with a normal close frame.
    void closeClient();
    void acceptSession();

private:
    void accept();

    TestCertificates certificates_;
    QWebSocketServer server_;
    QPointer<QWebSocket> client_;
    bool refuse_ = false;
    bool gone_ = false;
    int closeCode_ = -1;
    QNetworkRequest handshake_;
    QByteArray buffer_;
    QList<MqttPacket> packets_;
};

} // namespace nimbral::test
