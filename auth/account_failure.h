#pragma once

#include <QString>

#include <utility>
#include <variant>

namespace nimbral {

// Why one request or step of the account client failed. The sign-in steps turn it into
// the sentence of their step; `detail` is for diagnostics only and never holds a secret,
// an answer body or a request body.
struct AccountFailure {
    enum class Kind {
        Http,               // the service answered with a status other than 200
        InvalidResponse,    // not an HTTP answer, a failed service check, an answer over the
                            // size cap, or an identifier or token of the wrong shape
        InvalidCredentials, // an inactive account or a local credential that is unusable
        Decoding,           // an answer or credential that is not JSON of the expected shape
        Transport,          // unreachable, TLS refused, timed out, dropped or cancelled
    };

    Kind kind = Kind::Transport;
    qint64 status = 0; // the HTTP status, for Kind::Http
    QString detail;

    static AccountFailure http(qint64 status);
    static AccountFailure invalidResponse(QString detail);
    static AccountFailure invalidCredentials(QString detail);
    static AccountFailure decoding(QString detail);
    static AccountFailure transport(QString detail);
};

// A value or the failure that took its place.
template <class T> class AccountResult {
public:
    AccountResult(T value) : value_(std::in_place_index<0>, std::move(value)) {}
    AccountResult(AccountFailure failure) : value_(std::in_place_index<1>, std::move(failure)) {}

    bool ok() const { return value_.index() == 0; }
    const T& value() const { return std::get<0>(value_); }
    T& value() { return std::get<0>(value_); }
    const AccountFailure& failure() const { return std::get<1>(value_); }

private:
    std::variant<T, AccountFailure> value_;
};

} // namespace nimbral
