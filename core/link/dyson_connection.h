#pragma once

#include "core/link/mqtt_packets.h"
#include "core/link/purifier_transport.h"
#include "core/model/cloud_credentials.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QNetworkProxy>
#include <QObject>
#include <QSslCertificate>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>

class QTcpSocket;
class QTimer;
class QWebSocket;

namespace nimbral {

// Where a test sends the cloud link: through an HTTP CONNECT proxy that leads to a test
// broker, trusting the test's own certificate authorities instead of the system's. The URL,
// the host name checked against the certificate and every handshake header stay exactly
// those of a production link. Production code never makes one.
struct CloudTestRoute {
    QNetworkProxy proxy;
    QList<QSslCertificate> trustedCertificates;
};

// The MQTT client of one purifier, either on the local network (MQTT 3.1 over TCP to the
// broker inside the purifier) or through the vendor's cloud (MQTT 3.1.1 over a TLS
// WebSocket with the authorizer headers of the cloud credentials). It subscribes to the
// purifier's status topic, hands every JSON object published there to onMessage, publishes
// state requests and changes to the command topic at QoS 1, and keeps the connection
// honest with a 10-second watchdog. It never reconnects by itself: every failure tears the
// connection down, reports onReady(false) and then one sentence, and stops.
//
// Lives on the main thread. It may be destroyed from inside one of its own callbacks.
class DysonConnection final : public PurifierTransport {
public:
    // No credentials: a local link. With credentials: a cloud link.
    explicit DysonConnection(std::optional<CloudCredentials> cloud = std::nullopt);
    // A cloud link that takes a test route (tests only).
    DysonConnection(CloudCredentials cloud, CloudTestRoute testRoute);
    ~DysonConnection() override;

    void connect(const QString& host, const QString& serial, const QString& product,
                 const QString& password, std::uint16_t port) override;
    void disconnect() override;
    void refresh() override;
    void set(const QMap<QString, QString>& changes) override;

    // Watchdog limits, in seconds of monotonic time. Each is strict: an age equal to the
    // limit does not count.
    static constexpr int kWatchdogPeriodMs = 10'000;
    static constexpr double kSubscribeLimit = 15.0;
    static constexpr double kSilenceLimit = 45.0;
    static constexpr double kAcknowledgementLimit = 15.0;
    // How long one address of several may take to accept the TCP connection before the
    // next is tried; the last one has the rest of the subscribe limit.
    static constexpr int kAddressLimitMs = 4'000;
    // Largest read from the TCP connection at once.
    static constexpr qint64 kTcpReadSize = 65'536;

private:
    friend class DysonConnectionTestAccess;

    // One attempt's TCP socket or WebSocket, released with deleteLater so that it may be
    // dropped from inside one of its own signals.
    struct LaterDeleter {
        void operator()(QObject* object) const;
    };

    void connectLocal(const QString& host, const QString& serial, const QString& password,
                      std::uint16_t port);
    // Opens the TCP connection to the address at `index` of addresses_.
    void openTcp(qsizetype index, const QString& serial, const QString& password);
    void connectCloud();
    void startWatchdog();
    void watchdogTick();

    void handleTcpConnected(QTcpSocket* socket, const QString& serial, const QString& password);
    void handleTcpError(QTcpSocket* socket);
    void receiveTcp(QTcpSocket* socket);
    void handleWebSocketConnected(QWebSocket* socket);
    void handleWebSocketError(QWebSocket* socket);
    void receiveWebSocket(QWebSocket* socket, const QByteArray& message);
    void handleWebSocketClosed(QWebSocket* socket);

    // Appends one received chunk and handles every complete frame in it. False when the
    // link is gone or the attempt ended meanwhile, so the caller must stop reading.
    bool receiveChunk(const QByteArray& chunk, const char* frameErrorText);
    void handlePacket(const MqttPacket& packet);
    void sendPacket(const MqttPacket& packet);
    void publish(const QString& name, const std::optional<QMap<QString, QString>>& data);
    void requestState();

    void fail(const char* text);
    void report(const QString& text);
    void reportReady(bool ready);
    void debugLog(const QString& text) const;

    QString statusTopic() const;
    QString commandTopic() const;

    std::optional<CloudCredentials> cloud_;
    std::optional<CloudTestRoute> testRoute_;
    std::unique_ptr<QWebSocket, LaterDeleter> webSocket_;
    bool webSocketOpen_ = false; // the handshake completed
    std::unique_ptr<QTcpSocket, LaterDeleter> connection_;
    bool tcpOpen_ = false; // the TCP connection was established
    // A local link's addresses, tried in turn until one accepts; the one being tried.
    QStringList addresses_;
    qsizetype addressIndex_ = 0;
    int addressLimitMs_ = kAddressLimitMs; // tests shorten it
    std::uint16_t port_ = 0;
    QByteArray buffer_;
    std::unique_ptr<QTimer, LaterDeleter> timer_;
    double lastReceived_; // monotonic seconds
    double started_;      // monotonic seconds
    bool ready_ = false;
    QString topic_; // product + "/" + serial
    QByteArray statusTopicUtf8_;
    std::uint16_t packetID_ = 1;               // the identifier used last; SUBSCRIBE always has 1
    std::map<std::uint16_t, double> awaiting_; // identifier -> monotonic send time
    std::uint64_t attempt_ = 0; // advanced by every disconnect; stale events compare it
    std::shared_ptr<int> life_ = std::make_shared<int>(0);
    // Context of every signal connection; declared last so that it goes first and no
    // signal reaches a link that is being destroyed.
    QObject context_;
};

} // namespace nimbral
