/*
 * Accepts TCP clients, keeps only the newest one, and splits its bytes into MQTT packets on each
 * readyRead. The packets queue in packets_ until nextPacket takes them. The waits turn the event
 * loop through QTest::qWaitFor, and the server's and socket's signals arrive only then. Writes go
 * to the current client and are dropped when there is none.
 */
#include "tests/support/scripted_broker.h"

#include <QTest>

#include <gtest/gtest.h>

namespace nimbral::test {

// Only this constructor turns a failed listen into a test failure; the other one leaves the check
// to its caller.
ScriptedBroker::ScriptedBroker() : ScriptedBroker(QHostAddress::LocalHost, 0) {
    if (!listening()) {
        ADD_FAILURE() << "scripted broker cannot listen";
    }
}

ScriptedBroker::ScriptedBroker(const QHostAddress& address, std::uint16_t port) {
    if (server_.listen(address, port)) {
        QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this] { accept(); });
    }
}

void ScriptedBroker::accept() {
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
        ++connections_;
        // A newer connection replaces the old one. The old socket is aborted and the buffer
        // cleared, so partial frame bytes from the old client never prefix the new one's.
        if (client_) {
            client_->abort();
        }
        client_ = socket;
        buffer_.clear();
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
            // Ignores readyRead from a socket that has already been replaced.
            if (socket == client_) {
                receive();
            }
        });
    }
}

void ScriptedBroker::receive() {
    buffer_.append(client_->readAll());
    try {
        while (auto packet = nextMqttFrame(buffer_)) {
            packets_.append(*packet);
        }
    } catch (const MqttFrameError& error) {
        ADD_FAILURE() << "client sent a bad frame: " << error.what();
    }
}

bool ScriptedBroker::waitForClient(int timeoutMs) {
    return QTest::qWaitFor([this] { return clientConnected(); }, timeoutMs);
}

std::optional<MqttPacket> ScriptedBroker::nextPacket(int timeoutMs) {
    if (!QTest::qWaitFor([this] { return !packets_.isEmpty(); }, timeoutMs)) {
        return std::nullopt;
    }
    return packets_.takeFirst();
}

bool ScriptedBroker::clientConnected() const {
    // QPointer becomes null once the socket is deleted, so a destroyed socket also counts as not
    // connected.
    return client_ && client_->state() == QAbstractSocket::ConnectedState;
}

bool ScriptedBroker::waitForClientGone(int timeoutMs) {
    return QTest::qWaitFor([this] { return !clientConnected(); }, timeoutMs);
}

void ScriptedBroker::send(const QByteArray& bytes) {
    if (client_) {
        client_->write(bytes);
        // Flushing pushes the bytes out now instead of at the next turn of the event loop.
        client_->flush();
    }
}

void ScriptedBroker::sendPacket(std::uint8_t type, const QByteArray& body) {
    send(encodeMqttFrame(type, body));
}

void ScriptedBroker::acceptSession() {
    send(encodeMqttFrame(0x20, QByteArray::fromHex("0000")) +
         encodeMqttFrame(0x90, QByteArray::fromHex("000100")));
}

void ScriptedBroker::closeClient() {
    if (client_) {
        client_->disconnectFromHost();
    }
}

} // namespace nimbral::test
