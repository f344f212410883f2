#pragma once

#include "auth/account_transport.h"

#include <QList>
#include <QObject>
#include <QSslCertificate>
#include <QSslConfiguration>

#include <chrono>
#include <map>
#include <memory>

class QNetworkAccessManager;
class QNetworkReply;

namespace nimbral {

// Largest accepted answer body; one byte more is refused.
inline constexpr qint64 kMaxAnswerBytes = 1024 * 1024;

// Limits and trust of the HTTPS transport. The defaults are the production values; only
// tests change them (a CA of their own for a local server, shorter limits).
struct HttpsOptions {
    // Certificates trusted to sign the server's; empty means the system's CAs.
    QList<QSslCertificate> caCertificates;
    // Longest wait for more data, and longest time for a whole request.
    std::chrono::milliseconds idleTimeout{15000};
    std::chrono::milliseconds totalTimeout{25000};
    qint64 maxBodyBytes = kMaxAnswerBytes;
};

// The account client's HTTPS transport over QNetworkAccessManager. It keeps nothing
// between requests: no cookie is sent or stored, no answer cached, no credential
// remembered, and no redirect followed (the redirect answer is the result). The server's
// certificate is always verified. The body cap is enforced while the body streams in.
class HttpsTransport final : public QObject, public AccountTransport {
    Q_OBJECT

public:
    explicit HttpsTransport(HttpsOptions options, QObject* parent = nullptr);
    ~HttpsTransport() override;

    void perform(const HttpRequest& request, Completion done) override;

private:
    struct Exchange;

    void watch(QNetworkReply* reply);
    void takeData(QNetworkReply* reply);
    void cut(QNetworkReply* reply, AccountFailure failure);
    void finish(QNetworkReply* reply);
    void deliver(Completion done, AccountResult<HttpResponse> result);

    HttpsOptions options_;
    QSslConfiguration tls_;
    QNetworkAccessManager* manager_;
    std::map<QNetworkReply*, std::unique_ptr<Exchange>> exchanges_;
};

} // namespace nimbral
