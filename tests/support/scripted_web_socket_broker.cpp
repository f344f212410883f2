/*
 * Serves TLS WebSocket clients with the certificate from certificates_, which is built before
 * server_ because it is declared first. Each new connection replaces the previous one and resets
 * the per-client state (gone flag, close code, handshake request, frame buffer), while packets
 * already queued in packets_ are kept. Binary messages are appended to buffer_ and split into MQTT
 * packets, and a disconnection records the client's close code. The waits turn the event loop
 * through QTest::qWaitFor, and that is when these signals are delivered.
 */
#include "tests/support/scripted_web_socket_broker.h"

#include <QSslConfiguration>
#include <QTest>
#include <QWebSocketCorsAuthenticator>

#include <gtest/gtest.h>

namespace nimbral::test {

ScriptedWebSocketBroker::ScriptedWebSocketBroker(const QString& directory, const QString& hostName)
    : certificates_(directory, hostName),
      server_(QStringLiteral("scripted cloud broker"), QWebSocketServer::SecureMode) {
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    ssl.setLocalCertificate(certificates_.certificate());
    ssl.setPrivateKey(certificates_.key());
    // The server does not ask clients for a certificate.
    ssl.setPeerVerifyMode(QSslSocket::VerifyNone);
    server_.setSslConfiguration(ssl);
    server_.setSupportedSubprotocols({QStringLiteral("mqtt")});
    // Port 0 lets the system choose; port() reports the one it chose.
    if (!server_.listen(QHostAddress::LocalHost, 0)) {
        ADD_FAILURE() << "scripted cloud broker cannot listen";
    }
    QObject::connect(&server_, &QWebSocketServer::newConnection, &server_, [this] { accept(); });
    // refuse_ is read during each handshake, so setRefuseHandshake affects only handshakes that
    // happen after the call.
    QObject::connect(&server_, &QWebSocketServer::originAuthenticationRequired, &server_,
                     [this](QWebSocketCorsAuthenticator* authenticator) {
                         authenticator->setAllowed(!refuse_);
                     });
}

void ScriptedWebSocketBroker::accept() {
    while (QWebSocket* socket = server_.nextPendingConnection()) {
        // Parenting to the server means every socket, replaced ones included, is deleted along
        // with the broker.
        socket->setParent(&server_);
        if (client_) {
            client_->abort();
        }
        client_ = socket;
        // Per-client state starts over for each connection, so closeCode() reads -1 until this
        // client leaves.
        gone_ = false;
        closeCode_ = -1;
        handshake_ = socket->request();
        buffer_.clear();
        QObject::connect(socket, &QWebSocket::binaryMessageReceived, socket,
                         [this, socket](const QByteArray& message) {
                             // Messages from a replaced socket are dropped, so they cannot mix
                             // into the new client's buffer.
                             if (socket != client_) {
                                 return;
                             }
                             buffer_.append(message);
                             try {
                                 while (auto packet = nextMqttFrame(buffer_)) {
                                     packets_.append(*packet);
                                 }
                             } catch (const MqttFrameError& error) {
                                 ADD_FAILURE() << "client sent a bad frame: " << error.what();
                             }
                         });
        QObject::connect(socket, &QWebSocket::disconnected, socket, [this, socket] {
            if (socket == client_) {
                gone_ = true;
                // The close code is taken while the socket still exists; QPointer may be null
                // later.
                closeCode_ = socket->closeCode();
            }
        });
    }
}

bool ScriptedWebSocketBroker::waitForClient(int timeoutMs) {
    // Holds only while a client exists and has not yet disconnected.
    return QTest::qWaitFor([this] { return client_ && !gone_; }, timeoutMs);
}

std::optional<MqttPacket> ScriptedWebSocketBroker::nextPacket(int timeoutMs) {
    if (!QTest::qWaitFor([this] { return !packets_.isEmpty(); }, timeoutMs)) {
        return std::nullopt;
    }
    return packets_.takeFirst();
}

bool ScriptedWebSocketBroker::waitForClientGone(int timeoutMs) {
    // A socket that has been deleted (null QPointer) also counts as gone.
    return QTest::qWaitFor([this] { return client_.isNull() || gone_; }, timeoutMs);
}

void ScriptedWebSocketBroker::sendBinary(const QByteArray& message) {
    if (client_) {
        client_->sendBinaryMessage(message);
    }
}

void ScriptedWebSocketBroker::sendText(const QString& message) {
    if (client_) {
        client_->sendTextMessage(message);
    }
}

void ScriptedWebSocketBroker::closeClient() {
    if (client_) {
        client_->close();
    }
}

void ScriptedWebSocketBroker::acceptSession() {
    sendBinary(encodeMqttFrame(0x20, QByteArray::fromHex("0000")) +
               encodeMqttFrame(0x90, QByteArray::fromHex("000100")));
}

} // namespace nimbral::test
