#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QProcess>
#include <QSslCertificate>
#include <QString>

#include <memory>
#include <optional>

namespace nimbral::test {

// One scripted answer of the fake account service.
struct ScriptedAnswer {
    int status = 200;
    QList<QPair<QString, QString>> headers;
    QByteArray body;
    // Announced instead of the body's length; below zero, none is announced and the body
    // ends when the connection closes.
    std::optional<qint64> contentLength;
    double delay = 0;           // seconds before the status line
    int trickleChunk = 0;       // > 0: send the body in pieces of this size ...
    double trickleInterval = 0; // ... this many seconds apart
    double stall = 0;           // seconds to hold the connection after the body
    bool drop = false;          // close the connection right after the body

    QJsonObject toJson() const;
};

// One request as the fake service received it.
struct LoggedRequest {
    QString method;
    QString path;
    QList<QPair<QString, QString>> headers;
    QByteArray body;

    // The value of the header, matched without regard to case; absent when not sent.
    std::optional<QString> header(const QString& name) const;
};

// The fake account service: a Python HTTPS server on 127.0.0.1 whose certificate comes
// from a throwaway CA made with openssl for this run. It answers from a script the test
// sets up route by route and logs every request and every failed TLS handshake.
class FakeAccountService {
public:
    // `folder` holds the keys, certificates, script and log; it must outlive the service.
    explicit FakeAccountService(const QString& folder);
    ~FakeAccountService();
    FakeAccountService(const FakeAccountService&) = delete;
    FakeAccountService& operator=(const FakeAccountService&) = delete;

    // Makes the CA and the server certificate and starts the server. On failure, returns
    // false and `error()` says why.
    bool start();
    QString error() const { return error_; }

    // "127.0.0.1:<port>", and "localhost:<port>" for a second host name on the same
    // server; the certificate is valid for both.
    QString host() const;
    QString otherHost() const;
    QList<QSslCertificate> caCertificates() const;

    // Answers for "METHOD path", used in order; the last one repeats.
    void script(const QString& method, const QString& path, const QList<ScriptedAnswer>& answers);
    void script(const QString& method, const QString& path, const ScriptedAnswer& answer) {
        script(method, path, QList<ScriptedAnswer>{answer});
    }

    QList<LoggedRequest> requests() const;
    int tlsFailures() const;

private:
    void writeScript() const;
    QList<QJsonObject> logEvents() const;

    QString folder_;
    QString error_;
    QString caFile_;
    int port_ = 0;
    QJsonObject routes_;
    std::unique_ptr<QProcess> server_;
};

} // namespace nimbral::test
