#pragma once

#include "core/link/dyson_connection.h"
#include "core/link/purifier_transport.h"
#include "core/model/cloud_credentials.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace nimbral {

// Reaches the link's private state for tests: a watchdog tick at a fake time, the packet
// identifier and acknowledgement bookkeeping, and how long one of several addresses may
// take before the next is tried.
class DysonConnectionTestAccess {
public:
    static void setAddressLimit(DysonConnection& link, int milliseconds) {
        link.addressLimitMs_ = milliseconds;
    }
    static void watchdogTick(DysonConnection& link) { link.watchdogTick(); }
    static bool watchdogRunning(const DysonConnection& link) {
        return link.timer_ && link.timer_->isActive();
    }
    static std::uint16_t packetID(const DysonConnection& link) { return link.packetID_; }
    static void setPacketID(DysonConnection& link, std::uint16_t id) { link.packetID_ = id; }
    static std::size_t awaitingCount(const DysonConnection& link) { return link.awaiting_.size(); }
    static double lastReceived(const DysonConnection& link) { return link.lastReceived_; }
};

namespace test {

// Writes every report of a link as one line: "ready:true", "status:<text>",
// "message:<msg>".
struct LinkRecorder {
    QStringList events;
    QList<QJsonObject> messages;

    void attach(PurifierTransport& link) {
        link.onStatus = [this](const QString& text) {
            events << QStringLiteral("status:") + text;
        };
        link.onReady = [this](bool ready) {
            events << (ready ? QStringLiteral("ready:true") : QStringLiteral("ready:false"));
        };
        link.onMessage = [this](const QJsonObject& message) {
            events << QStringLiteral("message:") + message.value(QStringLiteral("msg")).toString();
            messages << message;
        };
    }
    bool waitFor(const QString& event, int timeoutMs = 20000) {
        return QTest::qWaitFor([&] { return events.contains(event); }, timeoutMs);
    }
    bool waitForCount(qsizetype count, int timeoutMs = 20000) {
        return QTest::qWaitFor([&] { return events.size() >= count; }, timeoutMs);
    }
};

inline QByteArray hex(const char* text) {
    return QByteArray::fromHex(text);
}

// An MQTT text field: two length bytes, then the text.
inline QByteArray topicField(const QByteArray& topic) {
    return hex(QByteArray::number(topic.size(), 16).rightJustified(4, '0')) + topic;
}

inline QString status(const char* text) {
    return QStringLiteral("status:") + QString::fromUtf8(text);
}

// The host name every cloud test uses: one of the shapes the provider issues.
inline const QString kCloudEndpoint =
    QStringLiteral("a1b2c3d4e5f6g7-ats.iot.eu-west-1.amazonaws.com");

inline CloudCredentials testCloudCredentials(const QString& endpoint = kCloudEndpoint) {
    CloudCredentials cloud;
    cloud.Endpoint = endpoint;
    cloud.IoTCredentials.ClientId = QStringLiteral("0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0");
    cloud.IoTCredentials.CustomAuthorizerName = QStringLiteral("CloudAuthorizer");
    cloud.IoTCredentials.TokenKey = QStringLiteral("X-Token-Key");
    cloud.IoTCredentials.TokenSignature = QStringLiteral("c2lnbmF0dXJlLW9mLXRoZS10b2tlbg==");
    cloud.IoTCredentials.TokenValue = QStringLiteral("9a8b7c6d-5e4f-4a3b-9c2d-1e0f9a8b7c6d");
    return cloud;
}

// The JSON payload of a PUBLISH the link sent, with its topic and identifier.
struct SentPublish {
    QString topic;
    std::uint16_t id = 0;
    QJsonObject message;
};

inline SentPublish readSentPublish(const QByteArray& body) {
    SentPublish sent;
    const int topicLength =
        (static_cast<std::uint8_t>(body[0]) << 8) | static_cast<std::uint8_t>(body[1]);
    sent.topic = QString::fromUtf8(body.mid(2, topicLength));
    sent.id = static_cast<std::uint16_t>((static_cast<std::uint8_t>(body[2 + topicLength]) << 8) |
                                         static_cast<std::uint8_t>(body[3 + topicLength]));
    sent.message = QJsonDocument::fromJson(body.mid(4 + topicLength)).object();
    return sent;
}

// Sends standard error to a file for its lifetime, then hands back what was written.
class StderrCapture {
public:
    explicit StderrCapture(const QString& path) : path_(path) {
        std::fflush(stderr);
        saved_ = ::dup(2);
        const int fd = ::open(path.toLocal8Bit().constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fd, 2);
        ::close(fd);
    }
    ~StderrCapture() { restore(); }
    QString finish() {
        restore();
        QFile file(path_);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

private:
    void restore() {
        if (saved_ >= 0) {
            std::fflush(stderr);
            ::dup2(saved_, 2);
            ::close(saved_);
            saved_ = -1;
        }
    }
    QString path_;
    int saved_ = -1;
};

} // namespace test
} // namespace nimbral
