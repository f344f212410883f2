/*
 * Accepts loopback TCP clients, reads each client's HTTP CONNECT header, records its target, then
 * connects to the one fixed upstream and relays bytes both ways. Each accepted client is paired
 * with its own upstream socket and a shared Tunnel record holding whether the header is complete
 * and the bytes buffered so far. The two sockets' signals forward data and close each other down.
 * Everything runs on the event loop of the server's thread.
 */
#include "tests/support/connect_proxy.h"

#include <QTcpSocket>

#include <gtest/gtest.h>

#include <memory>

namespace nimbral::test {

ConnectProxy::ConnectProxy(const QHostAddress& upstream, std::uint16_t upstreamPort)
    : upstream_(upstream), upstreamPort_(upstreamPort) {
    // Port 0 lets the system choose a free port; proxy() reads it back through serverPort().
    if (!server_.listen(QHostAddress::LocalHost, 0)) {
        ADD_FAILURE() << "proxy cannot listen";
    }
    QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this] { accept(); });
}

QNetworkProxy ConnectProxy::proxy() const {
    return QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"),
                         server_.serverPort());
}

void ConnectProxy::accept() {
    // nextPendingConnection() returns null once the queue is empty, so one newConnection signal
    // can take several clients.
    while (QTcpSocket* client = server_.nextPendingConnection()) {
        // Both ends are children of the server, so they go with the proxy at the latest.
        auto* upstream = new QTcpSocket(&server_);
        struct Tunnel {
            bool open = false;
            QByteArray request;
        };
        // Shared so that every lambda capturing by value sees the same flag and buffer.
        auto tunnel = std::make_shared<Tunnel>();
        QObject::connect(client, &QTcpSocket::readyRead, client, [=, this] {
            if (tunnel->open) {
                upstream->write(client->readAll());
                return;
            }
            QByteArray& request = tunnel->request;
            request.append(client->readAll());
            // The header can arrive over several reads; until the blank line that ends it appears,
            // bytes only accumulate.
            const qsizetype end = request.indexOf("\r\n\r\n");
            if (end < 0) {
                return;
            }
            // For a request line such as "CONNECT host:443 HTTP/1.1", words[1] is "host:443"; a
            // line without a space records an empty target.
            const QList<QByteArray> words = request.left(request.indexOf("\r\n")).split(' ');
            targets_.append(words.size() > 1 ? QString::fromLatin1(words[1]) : QString());
            // Bytes that came after the header are kept and written upstream only once it has
            // connected.
            const QByteArray early = request.mid(end + 4);
            // From here on, client reads skip header parsing and go straight to upstream.
            tunnel->open = true;
            upstream->connectToHost(upstream_, upstreamPort_);
            QObject::connect(upstream, &QTcpSocket::connected, client, [=] {
                client->write("HTTP/1.1 200 Connection established\r\n\r\n");
                upstream->write(early);
            });
        });
        QObject::connect(upstream, &QTcpSocket::readyRead, client,
                         [=] { client->write(upstream->readAll()); });
        QObject::connect(client, &QTcpSocket::disconnected, upstream, [=] {
            upstream->disconnectFromHost();
            client->deleteLater();
        });
        QObject::connect(upstream, &QTcpSocket::disconnected, client, [=] {
            client->disconnectFromHost();
            upstream->deleteLater();
        });
        QObject::connect(upstream, &QTcpSocket::errorOccurred, client,
                         [=] { client->disconnectFromHost(); });
    }
}

} // namespace nimbral::test
