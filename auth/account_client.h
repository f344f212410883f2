#pragma once

#include "auth/account_failure.h"
#include "auth/account_reply.h"
#include "auth/account_settings.h"
#include "auth/account_transport.h"
#include "core/util/json_fields.h"

#include <QByteArray>
#include <QJsonValue>
#include <QMap>
#include <QObject>
#include <QString>

#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <utility>

namespace nimbral {

// The MyDyson account client: turns an e-mail, a one-time code and a password into the
// account's supported purifiers with their local and, on request, cloud credentials. The
// sign-in takes two steps that the caller drives: "begin" has the service e-mail a code
// and returns its challenge; "complete" proves the account and downloads the devices.
// It keeps nothing between calls. Every step runs asynchronously on the event loop of the
// thread that owns the client; destroying the client cancels the steps still running, and
// their callbacks are then never called.
class AccountClient : public QObject {
    Q_OBJECT

public:
    // A sign-in request: "Action", "Email", "Region", "Challenge", "Password", "Code",
    // "Cloud". It holds secrets; nothing here ever writes one to a log or a sentence.
    using Request = QMap<QString, QString>;
    using Body = QMap<QString, QString>;
    template <class T> using Completion = std::function<void(AccountResult<T>)>;

    explicit AccountClient(QObject* parent = nullptr);
    explicit AccountClient(AccountSettings settings, QObject* parent = nullptr);
    AccountClient(AccountSettings settings, std::unique_ptr<AccountTransport> transport,
                  QObject* parent = nullptr);
    ~AccountClient() override;

    const AccountSettings& settings() const { return settings_; }

    // Runs one sign-in step and always answers with one reply, never earlier than the
    // next turn of the event loop.
    void handle(const Request& request, std::function<void(AccountReply)> done);

    // The service check that precedes each step: a GET of the application-version path.
    // Any status but 200, or an answer over the size cap, is InvalidResponse.
    void checkService(const QString& host, std::function<void(std::optional<AccountFailure>)> done);

    // One account call: POST with `body` as a JSON object of strings, GET without one;
    // `token` as bearer credential. Status other than 200 fails with Http, an answer over
    // the size cap with InvalidResponse, an answer that `decode` refuses with Decoding.
    template <class T>
    void send(const QString& host, const QString& path, std::optional<Body> body,
              std::optional<QString> token, T (*decode)(const QJsonValue&), Completion<T> done) {
        sendJson(host, path, std::move(body), std::move(token),
                 [decode, done = std::move(done)](AccountResult<QJsonValue> answer) {
                     if (!answer.ok()) {
                         done(answer.failure());
                         return;
                     }
                     std::optional<T> decoded;
                     try {
                         decoded = decode(answer.value());
                     } catch (const JsonDecodeError& e) {
                         done(AccountFailure::decoding(e.message()));
                         return;
                     }
                     done(std::move(*decoded));
                 });
    }

    static Body body(std::initializer_list<std::pair<QString, QString>> members);

    // The local MQTT password inside a manifest credential, under this client's key.
    AccountResult<QString> decryptBrokerPassword(const QString& text) const;

private:
    struct Completing;

    void sendJson(const QString& host, const QString& path, std::optional<Body> body,
                  std::optional<QString> token, Completion<QJsonValue> done);
    void reply(const std::function<void(AccountReply)>& done, AccountReply answer);
    void begin(const QString& host, const QString& email, std::function<void(AccountReply)> done);
    void askAccountStatus(const QString& host, const QString& email,
                          std::function<void(AccountReply)> done);
    void askForCode(const QString& host, const QString& email,
                    std::function<void(AccountReply)> done);
    void complete(std::shared_ptr<Completing> run);
    void fetchDevices(std::shared_ptr<Completing> run);
    void acceptDevices(std::shared_ptr<Completing> run);

    AccountSettings settings_;
    std::unique_ptr<AccountTransport> transport_;
};

} // namespace nimbral
