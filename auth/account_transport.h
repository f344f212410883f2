#pragma once

#include "auth/account_failure.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QUrl>

#include <functional>

namespace nimbral {

// One HTTPS request of the account client. `body` is sent only when `method` is not GET.
struct HttpRequest {
    QByteArray method;
    QUrl url;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
};

// One HTTP answer. When the body passed the size cap the transfer was cut off there:
// `bodyTooLarge` is set and `body` is empty.
struct HttpResponse {
    int status = 0;
    QByteArray body;
    bool bodyTooLarge = false;
};

// Performs the account client's requests; every request of the client goes through it.
// Transport-level failures (unreachable, TLS, timeouts, a dropped connection) come back as
// AccountFailure::Kind::Transport and an answer that is not HTTP as InvalidResponse; an
// answer with any status is a response.
class AccountTransport {
public:
    using Completion = std::function<void(AccountResult<HttpResponse>)>;

    virtual ~AccountTransport() = default;

    // Calls `done` exactly once, from the event loop and never from inside this call; a
    // transport that is destroyed first cancels the request and never calls it.
    virtual void perform(const HttpRequest& request, Completion done) = 0;
};

} // namespace nimbral
