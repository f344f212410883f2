/*
 * Factory functions for AccountFailure that set its Kind and detail. Only http sets the status,
 * and it builds the detail from that number, so 404 gives "HTTP status 404". The others leave the
 * status at 0.
 */
#include "auth/account_failure.h"

namespace nimbral {

AccountFailure AccountFailure::http(qint64 status) {
    return AccountFailure{Kind::Http, status, QStringLiteral("HTTP status %1").arg(status)};
}

AccountFailure AccountFailure::invalidResponse(QString detail) {
    return AccountFailure{Kind::InvalidResponse, 0, std::move(detail)};
}

AccountFailure AccountFailure::invalidCredentials(QString detail) {
    return AccountFailure{Kind::InvalidCredentials, 0, std::move(detail)};
}

AccountFailure AccountFailure::decoding(QString detail) {
    return AccountFailure{Kind::Decoding, 0, std::move(detail)};
}

AccountFailure AccountFailure::transport(QString detail) {
    return AccountFailure{Kind::Transport, 0, std::move(detail)};
}

} // namespace nimbral
