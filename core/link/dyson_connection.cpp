#include "core/link/dyson_connection.h"

#include "core/link/link_texts.h"
#include "core/util/clock.h"
#include "core/util/dates.h"
#include "core/util/json_fields.h"

#include <QHostAddress>
#include <QJsonDocument>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <QWebSocket>
#include <QWebSocketHandshakeOptions>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace nimbral {
namespace {

QString text(const char* utf8) {
    return QString::fromUtf8(utf8);
}

// 20 characters, UTC, whole seconds: "2026-12-14T08:55:55Z". The seconds are cut, not
// rounded, so a message never claims a second that has not begun.
QString publishTime() {
    return formatIso8601(std::floor(wallNow()));
}

} // namespace

void DysonConnection::LaterDeleter::operator()(QObject* object) const {
    if (object != nullptr) {
        object->deleteLater();
    }
}

DysonConnection::DysonConnection(std::optional<CloudCredentials> cloud)
    : cloud_(std::move(cloud)), lastReceived_(monotonicNow()), started_(lastReceived_) {}

DysonConnection::DysonConnection(CloudCredentials cloud, CloudTestRoute testRoute)
    : DysonConnection(std::optional<CloudCredentials>(std::move(cloud))) {
    testRoute_ = std::move(testRoute);
}

DysonConnection::~DysonConnection() {
    if (timer_) {
        timer_->stop();
    }
    // Release the transports without a word to anyone: the owner is going away.
    if (connection_) {
        QObject::disconnect(connection_.get(), nullptr, &context_, nullptr);
        connection_->abort();
    }
    if (webSocket_) {
        QObject::disconnect(webSocket_.get(), nullptr, &context_, nullptr);
        webSocket_->abort();
    }
}

void DysonConnection::connect(const QString& host, const QString& serial, const QString& product,
                              const QString& password, std::uint16_t port) {
    const std::weak_ptr<int> alive = life_;
    disconnect();
    if (alive.expired()) {
        return;
    }
    topic_ = product + QLatin1Char('/') + serial;
    statusTopicUtf8_ = statusTopic().toUtf8();
    // A value too long for an MQTT text field can never be sent as it is, and cutting it
    // would silently make it another serial, password or topic.
    const bool topicsFit =
        fitsMqttTextField(statusTopicUtf8_) && fitsMqttTextField(commandTopic().toUtf8());
    if (cloud_) {
        if (!topicsFit) {
            fail(linktext::kInvalidRemotePairing);
            return;
        }
        connectCloud();
        return;
    }
    if (!topicsFit || !fitsMqttTextField(serial.toUtf8()) ||
        !fitsMqttTextField(password.toUtf8())) {
        fail(linktext::kLoginRejected);
        return;
    }
    connectLocal(host, serial, password, port);
}

// `host` may name several addresses of the purifier, separated by commas: IPv4 ones are
// tried first, then the others in their order, and the first to accept the TCP connection
// carries the link. Empty items and repeats are left out.
void DysonConnection::connectLocal(const QString& host, const QString& serial,
                                   const QString& password, std::uint16_t port) {
    addresses_.clear();
    for (const QString& item : host.split(QLatin1Char(','))) {
        const QString address = item.trimmed();
        if (!address.isEmpty() && !addresses_.contains(address)) {
            addresses_.append(address);
        }
    }
    // A purifier's broker may listen on IPv4 alone; one that listens on IPv6 alone is still
    // reached after the IPv4 address is refused.
    std::stable_partition(addresses_.begin(), addresses_.end(), [](const QString& address) {
        return QHostAddress(address).protocol() == QAbstractSocket::IPv4Protocol;
    });
    if (addresses_.isEmpty()) {
        addresses_.append(host);
    }
    port_ = port;
    started_ = monotonicNow();
    lastReceived_ = started_;
    const std::weak_ptr<int> alive = life_;
    const std::uint64_t attempt = attempt_;
    report(text(linktext::kConnecting));
    if (alive.expired() || attempt_ != attempt) {
        return;
    }
    openTcp(0, serial, password);
}

void DysonConnection::openTcp(qsizetype index, const QString& serial, const QString& password) {
    addressIndex_ = index;
    if (connection_) {
        QObject::disconnect(connection_.get(), nullptr, &context_, nullptr);
        connection_->abort();
    }
    connection_.reset(new QTcpSocket());
    QTcpSocket* socket = connection_.get();
    socket->setProxy(QNetworkProxy::NoProxy);
    socket->setReadBufferSize(kTcpReadSize);
    const std::weak_ptr<int> alive = life_;
    QObject::connect(socket, &QTcpSocket::connected, &context_, [this, socket, serial, password] {
        handleTcpConnected(socket, serial, password);
    });
    QObject::connect(socket, &QTcpSocket::readyRead, &context_,
                     [this, socket] { receiveTcp(socket); });
    QObject::connect(
        socket, &QTcpSocket::errorOccurred, &context_, [this, socket, serial, password] {
            // An address that refuses or cannot be reached: the next one.
            if (connection_.get() == socket && !tcpOpen_ && addressIndex_ + 1 < addresses_.size()) {
                debugLog(QStringLiteral("TCP failed: ") + socket->errorString() +
                         QStringLiteral("; trying the next address"));
                openTcp(addressIndex_ + 1, serial, password);
                return;
            }
            handleTcpError(socket);
        });
    QObject::connect(socket, &QTcpSocket::disconnected, &context_,
                     [this, socket] { handleTcpError(socket); });
    if (index + 1 < addresses_.size()) {
        // An address that drops the attempt silently would hold the others back until the
        // watchdog ends everything.
        QTimer::singleShot(addressLimitMs_, socket, [this, socket, serial, password] {
            if (connection_.get() == socket && !tcpOpen_) {
                debugLog(QStringLiteral("TCP took too long; trying the next address"));
                openTcp(addressIndex_ + 1, serial, password);
            }
        });
    }
    // Qt has no state for "waiting for a usable path": a missing route or address fails at
    // once, and an attempt that hangs is ended by the watchdog.
    socket->connectToHost(addresses_.at(index), port_);
    // Some addresses (broadcast, multicast) fail inside connectToHost: the attempt is then
    // over (or on to the next address), and a watchdog started now would end it a second
    // time 20 s later.
    if (alive.expired() || connection_.get() != socket) {
        return;
    }
    startWatchdog();
}

void DysonConnection::connectCloud() {
    const std::optional<WebSocketRequest> request = cloud_->request();
    if (!request) {
        fail(linktext::kInvalidRemotePairing);
        return;
    }
    started_ = monotonicNow();
    lastReceived_ = started_;
    const std::weak_ptr<int> alive = life_;
    const std::uint64_t attempt = attempt_;
    report(text(linktext::kConnectingCloud));
    if (alive.expired() || attempt_ != attempt) {
        return;
    }

    webSocket_.reset(new QWebSocket());
    QWebSocket* socket = webSocket_.get();
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    ssl.setPeerVerifyMode(QSslSocket::VerifyPeer);
    if (testRoute_) {
        socket->setProxy(testRoute_->proxy);
        ssl.setCaCertificates(testRoute_->trustedCertificates);
    } else {
        socket->setProxy(QNetworkProxy::NoProxy);
    }
    socket->setSslConfiguration(ssl);
    socket->setMaxAllowedIncomingMessageSize(mqtt::kMaxFrameSize);
    socket->setMaxAllowedIncomingFrameSize(mqtt::kMaxFrameSize);

    // The subprotocol goes through the handshake options so that Qt also checks the
    // server's answer; every other header is set as the credentials give it. A WebSocket
    // has no cookie jar, cache or credential store, and it does not follow redirects.
    QNetworkRequest networkRequest{QUrl(request->url)};
    QWebSocketHandshakeOptions options;
    for (const auto& [name, value] : request->headers) {
        if (name.compare(QLatin1String("Sec-WebSocket-Protocol"), Qt::CaseInsensitive) == 0) {
            options.setSubprotocols({value});
        } else {
            networkRequest.setRawHeader(name.toLatin1(), value.toLatin1());
        }
    }

    QObject::connect(socket, &QWebSocket::connected, &context_,
                     [this, socket] { handleWebSocketConnected(socket); });
    QObject::connect(
        socket, &QWebSocket::binaryMessageReceived, &context_,
        [this, socket](const QByteArray& message) { receiveWebSocket(socket, message); });
    QObject::connect(socket, &QWebSocket::textMessageReceived, &context_,
                     [this, socket] { handleWebSocketClosed(socket); });
    QObject::connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), &context_,
                     [this, socket] { handleWebSocketError(socket); });
    QObject::connect(socket, &QWebSocket::disconnected, &context_,
                     [this, socket] { handleWebSocketClosed(socket); });
    socket->open(networkRequest, options);
    startWatchdog();
}

void DysonConnection::disconnect() {
    if (timer_) {
        timer_->stop();
    }
    if (connection_) {
        QObject::disconnect(connection_.get(), nullptr, &context_, nullptr);
        connection_->abort();
        connection_.reset();
    }
    if (webSocket_) {
        QObject::disconnect(webSocket_.get(), nullptr, &context_, nullptr);
        if (webSocketOpen_) {
            webSocket_->close(QWebSocketProtocol::CloseCodeGoingAway);
        } else {
            webSocket_->abort();
        }
        webSocket_.reset();
    }
    tcpOpen_ = false;
    webSocketOpen_ = false;
    buffer_.clear();
    awaiting_.clear();
    ready_ = false;
    ++attempt_;
    reportReady(false);
}

void DysonConnection::refresh() {
    requestState();
}

void DysonConnection::set(const QMap<QString, QString>& changes) {
    // Saying "sent" when the link is not ready would report a failure as a success.
    if (!ready_) {
        return;
    }
    const std::weak_ptr<int> alive = life_;
    const std::uint64_t attempt = attempt_;
    publish(QStringLiteral("STATE-SET"), changes);
    if (!alive.expired() && attempt_ == attempt) {
        report(text(linktext::kCommandSent));
    }
}

void DysonConnection::requestState() {
    const std::weak_ptr<int> alive = life_;
    const std::uint64_t attempt = attempt_;
    publish(QStringLiteral("REQUEST-CURRENT-STATE"), std::nullopt);
    if (alive.expired() || attempt_ != attempt) {
        return;
    }
    publish(QStringLiteral("REQUEST-PRODUCT-ENVIRONMENT-CURRENT-SENSOR-DATA"), std::nullopt);
}

void DysonConnection::publish(const QString& name,
                              const std::optional<QMap<QString, QString>>& data) {
    if (!ready_) {
        return;
    }
    QJsonObject message{{QStringLiteral("msg"), name}, {QStringLiteral("time"), publishTime()}};
    if (data) {
        message.insert(QStringLiteral("data"), json::fromStringMap(*data));
        message.insert(QStringLiteral("mode-reason"), QStringLiteral("LAPP"));
    }
    const QByteArray payload = QJsonDocument(message).toJson(QJsonDocument::Compact);
    // Identifiers run 2..65535 and wrap to 2: 0 is invalid and 1 belongs to SUBSCRIBE.
    packetID_ = packetID_ == 65'535 ? 2 : static_cast<std::uint16_t>(packetID_ + 1);
    awaiting_[packetID_] = monotonicNow();
    // The topic was found to fit a text field when connecting, so the packet is always made.
    if (const auto packet = publishPacket(commandTopic(), packetID_, payload)) {
        sendPacket(*packet);
    }
}

void DysonConnection::startWatchdog() {
    if (!timer_) {
        timer_.reset(new QTimer());
        timer_->setInterval(kWatchdogPeriodMs);
        QObject::connect(timer_.get(), &QTimer::timeout, &context_, [this] { watchdogTick(); });
    }
    timer_->start();
}

void DysonConnection::watchdogTick() {
    const double now = monotonicNow();
    if (!ready_ && now - started_ > kSubscribeLimit) {
        fail(linktext::kConnectionTimedOut);
        return;
    }
    if (now - lastReceived_ > kSilenceLimit) {
        fail(linktext::kStoppedResponding);
        return;
    }
    for (const auto& [id, sent] : awaiting_) {
        if (now - sent > kAcknowledgementLimit) {
            fail(linktext::kAckTimedOut);
            return;
        }
    }
    if (ready_) {
        sendPacket(pingreqPacket());
    }
}

void DysonConnection::handleTcpConnected(QTcpSocket* socket, const QString& serial,
                                         const QString& password) {
    if (connection_.get() != socket) {
        return;
    }
    tcpOpen_ = true;
    debugLog(QStringLiteral("TCP connected; sending MQTT CONNECT"));
    if (const auto packet = localConnectPacket(newLocalClientId(), serial, password)) {
        sendPacket(*packet);
    }
}

void DysonConnection::handleTcpError(QTcpSocket* socket) {
    if (connection_.get() != socket) {
        return;
    }
    if (!tcpOpen_) {
        debugLog(QStringLiteral("TCP failed: ") + socket->errorString());
        fail(linktext::kConnectionFailed);
        return;
    }
    // End of stream or a receive error. Frames that came with the last bytes are handled
    // before the link reports that it is gone; their owner may have dropped the link.
    const std::weak_ptr<int> alive = life_;
    receiveTcp(socket);
    if (!alive.expired() && connection_.get() == socket) {
        fail(linktext::kDisconnected);
    }
}

void DysonConnection::receiveTcp(QTcpSocket* socket) {
    while (connection_.get() == socket) {
        const QByteArray chunk = socket->read(kTcpReadSize);
        if (chunk.isEmpty()) {
            return;
        }
        if (!receiveChunk(chunk, linktext::kInvalidResponse)) {
            return;
        }
    }
}

void DysonConnection::handleWebSocketConnected(QWebSocket* socket) {
    if (webSocket_.get() != socket) {
        return;
    }
    webSocketOpen_ = true;
    // A WebSocket cannot carry anything before its handshake is done.
    if (const auto packet = cloudConnectPacket(*cloud_)) {
        sendPacket(*packet);
    }
}

void DysonConnection::handleWebSocketError(QWebSocket* socket) {
    if (webSocket_.get() != socket) {
        return;
    }
    // Before the handshake completes, the CONNECT waiting for it has failed; afterwards
    // the connection was lost underneath the link.
    fail(webSocketOpen_ ? linktext::kRemoteClosed : linktext::kRemoteFailed);
}

void DysonConnection::handleWebSocketClosed(QWebSocket* socket) {
    if (webSocket_.get() != socket) {
        return;
    }
    fail(linktext::kRemoteClosed);
}

void DysonConnection::receiveWebSocket(QWebSocket* socket, const QByteArray& message) {
    if (webSocket_.get() != socket) {
        return;
    }
    receiveChunk(message, linktext::kInvalidRemoteResponse);
}

bool DysonConnection::receiveChunk(const QByteArray& chunk, const char* frameErrorText) {
    const std::weak_ptr<int> alive = life_;
    const std::uint64_t attempt = attempt_;
    buffer_.append(chunk);
    while (true) {
        std::optional<MqttPacket> packet;
        try {
            packet = nextMqttFrame(buffer_);
        } catch (const MqttFrameError&) {
            fail(frameErrorText);
            return false;
        }
        if (!packet) {
            return true;
        }
        lastReceived_ = monotonicNow();
        handlePacket(*packet);
        if (alive.expired() || attempt_ != attempt) {
            return false;
        }
    }
}

void DysonConnection::handlePacket(const MqttPacket& packet) {
    debugLog(QStringLiteral("Received packet type %1, body length %2")
                 .arg(packet.packetType())
                 .arg(packet.body.size()));
    switch (packet.packetType()) {
    case mqtt::kTypeConnack:
        if (!connackAccepted(packet.body)) {
            fail(linktext::kLoginRejected);
        } else if (const auto subscribe = subscribePacket(statusTopic())) {
            sendPacket(*subscribe);
        }
        return;
    case mqtt::kTypeSuback: {
        if (!subackAccepted(packet.body)) {
            fail(linktext::kSubscriptionRejected);
            return;
        }
        const std::weak_ptr<int> alive = life_;
        const std::uint64_t attempt = attempt_;
        ready_ = true;
        reportReady(true);
        if (alive.expired() || attempt_ != attempt) {
            return;
        }
        report(text(cloud_ ? linktext::kConnectedCloud : linktext::kConnected));
        if (alive.expired() || attempt_ != attempt) {
            return;
        }
        requestState();
        return;
    }
    case mqtt::kTypePublish: {
        const ReceivedPublish delivery = readPublish(packet.type, packet.body, statusTopicUtf8_);
        if (delivery.outcome == ReceivedPublish::Outcome::Unsupported) {
            fail(linktext::kUnsupportedDelivery);
            return;
        }
        const std::weak_ptr<int> alive = life_;
        const std::uint64_t attempt = attempt_;
        if (delivery.puback) {
            sendPacket(*delivery.puback);
            if (alive.expired() || attempt_ != attempt) {
                return;
            }
        }
        if (delivery.message && onMessage) {
            onMessage(*delivery.message);
        }
        return;
    }
    case mqtt::kTypePuback:
        if (const auto id = pubackIdentifier(packet.body)) {
            awaiting_.erase(*id);
        }
        return;
    default:
        return; // PINGRESP and everything the link does not act on: traffic only
    }
}

void DysonConnection::sendPacket(const MqttPacket& packet) {
    const QByteArray frame = encodeMqttFrame(packet);
    if (QWebSocket* socket = webSocket_.get()) {
        if (socket->sendBinaryMessage(frame) != frame.size()) {
            fail(linktext::kRemoteFailed);
        }
        return;
    }
    if (QTcpSocket* socket = connection_.get()) {
        debugLog(QStringLiteral("Sending packet type %1, body length %2")
                     .arg(packet.packetType())
                     .arg(packet.body.size()));
        if (socket->write(frame) != frame.size()) {
            fail(linktext::kNetworkWriteFailed);
        }
    }
}

void DysonConnection::fail(const char* failureText) {
    const QString sentence = text(failureText);
    debugLog(sentence);
    const std::weak_ptr<int> alive = life_;
    disconnect();
    if (!alive.expired()) {
        report(sentence);
    }
}

void DysonConnection::report(const QString& statusText) {
    if (onStatus) {
        onStatus(statusText);
    }
}

void DysonConnection::reportReady(bool ready) {
    if (onReady) {
        onReady(ready);
    }
}

void DysonConnection::debugLog(const QString& line) const {
    // Read at every call so that the switch can be flipped in a running process. Lines
    // carry packet types, lengths and fixed sentences only, never packet contents.
    if (qgetenv("DYSON_DEBUG") != "1") {
        return;
    }
    const QByteArray bytes = QByteArrayLiteral("Dyson MQTT: ") + line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stderr);
    std::fflush(stderr);
}

QString DysonConnection::statusTopic() const {
    return topic_ + QStringLiteral("/status/current");
}

QString DysonConnection::commandTopic() const {
    return topic_ + QStringLiteral("/command");
}

} // namespace nimbral
