#include "auth/https_transport.h"

#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <optional>

namespace nimbral {
namespace {

// Bounds what Qt buffers between two reads, so that the body cap also bounds memory.
constexpr qint64 kReadBufferBytes = 256 * 1024;

// A jar that never holds a cookie: Set-Cookie is dropped and nothing is ever sent back.
class NoCookieJar final : public QNetworkCookieJar {
public:
    using QNetworkCookieJar::QNetworkCookieJar;
    QList<QNetworkCookie> cookiesForUrl(const QUrl&) const override { return {}; }
    bool setCookiesFromUrl(const QList<QNetworkCookie>&, const QUrl&) override { return false; }
};

// Qt reports an HTTP error status as an error of the content or server class; the status
// itself is the answer then. Every other error is the network's or the protocol's.
bool answeredOverHttp(QNetworkReply::NetworkError error) {
    if (error == QNetworkReply::NoError) {
        return true;
    }
    if (error == QNetworkReply::ContentReSendError) {
        return false;
    }
    return (error >= QNetworkReply::ContentAccessDenied &&
            error <= QNetworkReply::UnknownContentError) ||
           (error >= QNetworkReply::InternalServerError &&
            error <= QNetworkReply::UnknownServerError);
}

} // namespace

struct HttpsTransport::Exchange {
    Completion done;
    QByteArray body;
    QTimer* idle = nullptr; // owned by the reply, so that they outlive a signal they emit
    QTimer* total = nullptr;
    std::optional<AccountFailure> failure; // why the transfer was cut off
    bool tooLarge = false;
};

HttpsTransport::HttpsTransport(HttpsOptions options, QObject* parent)
    : QObject(parent), options_(std::move(options)),
      tls_(QSslConfiguration::defaultConfiguration()), manager_(new QNetworkAccessManager(this)) {
    tls_.setPeerVerifyMode(QSslSocket::VerifyPeer);
    tls_.setProtocol(QSsl::TlsV1_2OrLater);
    if (!options_.caCertificates.isEmpty()) {
        tls_.setCaCertificates(options_.caCertificates);
    }
    manager_->setCookieJar(new NoCookieJar(manager_));
    manager_->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    manager_->setAutoDeleteReplies(false);
}

HttpsTransport::~HttpsTransport() {
    // Whatever is still in flight is cancelled without a call back: its owner is going away.
    auto pending = std::move(exchanges_);
    exchanges_.clear();
    for (auto& [reply, exchange] : pending) {
        reply->disconnect(this);
        reply->abort();
    }
}

void HttpsTransport::perform(const HttpRequest& request, Completion done) {
    QNetworkRequest networkRequest(request.url);
    for (const auto& [name, value] : request.headers) {
        networkRequest.setRawHeader(name, value);
    }
    networkRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                                static_cast<int>(QNetworkRequest::ManualRedirectPolicy));
    networkRequest.setAttribute(QNetworkRequest::CookieLoadControlAttribute,
                                static_cast<int>(QNetworkRequest::Manual));
    networkRequest.setAttribute(QNetworkRequest::CookieSaveControlAttribute,
                                static_cast<int>(QNetworkRequest::Manual));
    networkRequest.setAttribute(QNetworkRequest::AuthenticationReuseAttribute,
                                static_cast<int>(QNetworkRequest::Manual));
    // The manager has no cache at all; nothing is saved even if one were set.
    networkRequest.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    networkRequest.setSslConfiguration(tls_);

    QNetworkReply* reply = nullptr;
    if (request.method == "GET") {
        reply = manager_->get(networkRequest);
    } else if (request.method == "POST") {
        reply = manager_->post(networkRequest, request.body);
    } else {
        reply = manager_->sendCustomRequest(networkRequest, request.method, request.body);
    }
    auto exchange = std::make_unique<Exchange>();
    exchange->done = std::move(done);
    exchanges_.emplace(reply, std::move(exchange));
    watch(reply);
}

void HttpsTransport::watch(QNetworkReply* reply) {
    Exchange& exchange = *exchanges_.at(reply);
    reply->setReadBufferSize(kReadBufferBytes);

    exchange.idle = new QTimer(reply);
    exchange.idle->setSingleShot(true);
    exchange.idle->setInterval(options_.idleTimeout);
    exchange.total = new QTimer(reply);
    exchange.total->setSingleShot(true);
    exchange.total->setInterval(options_.totalTimeout);
    connect(exchange.idle, &QTimer::timeout, this, [this, reply] {
        cut(reply, AccountFailure::transport(QStringLiteral("no data arrived for too long")));
    });
    connect(exchange.total, &QTimer::timeout, this, [this, reply] {
        cut(reply, AccountFailure::transport(QStringLiteral("the request took too long")));
    });

    const auto progress = [this, reply] {
        if (const auto it = exchanges_.find(reply); it != exchanges_.end()) {
            it->second->idle->start();
        }
    };
    connect(reply, &QNetworkReply::uploadProgress, this, progress);
    connect(reply, &QNetworkReply::downloadProgress, this, progress);
    connect(reply, &QNetworkReply::metaDataChanged, this, [this, reply] {
        const auto it = exchanges_.find(reply);
        if (it == exchanges_.end()) {
            return;
        }
        it->second->idle->start();
        // An announced length over the cap is refused before a byte of it is read.
        bool known = false;
        const qint64 length =
            reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
        if (known && length > options_.maxBodyBytes) {
            it->second->tooLarge = true;
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::readyRead, this, [this, reply] { takeData(reply); });
    connect(reply, &QNetworkReply::finished, this, [this, reply] { finish(reply); });

    exchange.idle->start();
    exchange.total->start();
}

void HttpsTransport::takeData(QNetworkReply* reply) {
    const auto it = exchanges_.find(reply);
    if (it == exchanges_.end()) {
        return;
    }
    Exchange& exchange = *it->second;
    exchange.idle->start();
    exchange.body += reply->read(options_.maxBodyBytes - exchange.body.size() + 1);
    if (exchange.body.size() > options_.maxBodyBytes) {
        exchange.tooLarge = true;
        exchange.body.clear();
        reply->abort(); // may finish the exchange right here
    }
}

void HttpsTransport::cut(QNetworkReply* reply, AccountFailure failure) {
    const auto it = exchanges_.find(reply);
    if (it == exchanges_.end()) {
        return;
    }
    it->second->failure = std::move(failure);
    reply->abort(); // may finish the exchange right here
}

void HttpsTransport::finish(QNetworkReply* reply) {
    auto node = exchanges_.extract(reply);
    if (node.empty()) {
        return;
    }
    const std::unique_ptr<Exchange> exchange = std::move(node.mapped());
    exchange->idle->stop();
    exchange->total->stop();
    reply->disconnect(this);
    reply->deleteLater();

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (exchange->failure) {
        deliver(std::move(exchange->done), *exchange->failure);
        return;
    }
    if (exchange->tooLarge) {
        deliver(std::move(exchange->done), HttpResponse{status.toInt(), {}, true});
        return;
    }
    if (!answeredOverHttp(reply->error())) {
        deliver(std::move(exchange->done), AccountFailure::transport(reply->errorString()));
        return;
    }
    if (!status.isValid()) {
        deliver(std::move(exchange->done),
                AccountFailure::invalidResponse(QStringLiteral("the answer is not HTTP")));
        return;
    }
    exchange->body += reply->readAll();
    if (exchange->body.size() > options_.maxBodyBytes) {
        deliver(std::move(exchange->done), HttpResponse{status.toInt(), {}, true});
        return;
    }
    deliver(std::move(exchange->done), HttpResponse{status.toInt(), std::move(exchange->body)});
}

void HttpsTransport::deliver(Completion done, AccountResult<HttpResponse> result) {
    // Always from the event loop, after Qt's signal has unwound: the callback may well
    // destroy this transport. Dropped when the transport is gone by then.
    QMetaObject::invokeMethod(
        this, [done = std::move(done), result = std::move(result)]() { done(result); },
        Qt::QueuedConnection);
}

} // namespace nimbral
