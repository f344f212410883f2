/*
 * Carries out the account sign-in over HTTPS in two actions. A "begin" request checks the service,
 * confirms that the account is active and asks for an e-mailed code, answering with a challenge
 * id. A "complete" request checks the service again and verifies the e-mail, challenge, password
 * and code to get a token. It then downloads the device manifest and turns each entry into a
 * paired device, fetching cloud credentials for each device in turn when asked. Each network step
 * continues in the transport's callback, and a shared Completing record carries a complete
 * request's state from one step to the next. Failures reach the caller as sign-in sentences, never
 * as raw errors.
 */
#include "auth/account_client.h"

#include "auth/auth_log.h"
#include "auth/broker_credentials.h"
#include "auth/https_transport.h"
#include "auth/manifest_device.h"
#include "auth/sign_in_sentences.h"
#include "core/model/cloud_credentials.h"
#include "core/util/uuid.h"

#include <QJsonDocument>
#include <QUrl>

namespace nimbral {
namespace {

// Comparisons differ: a request value of 8192 UTF-8 bytes or more is refused, and a token must be
// strictly under it.
constexpr qsizetype kValueBytesLimit = 8192; // request values and the token stay below this

// Sent as the User-Agent on every request, including the service check.
const QByteArray kUserAgent = QByteArrayLiteral("android client");
const QByteArray kJson = QByteArrayLiteral("application/json");
const QString kServiceCheckPath =
    QStringLiteral("/v1/provisioningservice/application/Android/version");
const QString kUserStatusPath = QStringLiteral("/v3/userregistration/email/userstatus");
const QString kAuthPath = QStringLiteral("/v3/userregistration/email/auth");
const QString kVerifyPath = QStringLiteral("/v3/userregistration/email/verify");
const QString kManifestPath = QStringLiteral("/v3/manifest");
const QString kIotCredentialsPath = QStringLiteral("/v2/authorize/iot-credentials");

QUrl serviceUrl(const QString& host, const QString& path) {
    // Host and path are joined as given; the host comes from settings, chosen by region.
    return QUrl(QStringLiteral("https://") + host + path, QUrl::StrictMode);
}

// Decoders passed to send: each reads one named string from the answer's object.
QString accountStatusFromJson(const QJsonValue& value) {
    return json::requireString(json::toObject(value, QStringLiteral("answer")), "accountStatus");
}

QString challengeIdFromJson(const QJsonValue& value) {
    return json::requireString(json::toObject(value, QStringLiteral("answer")), "challengeId");
}

QString tokenFromJson(const QJsonValue& value) {
    return json::requireString(json::toObject(value, QStringLiteral("answer")), "token");
}

bool usableToken(const QString& token) {
    // An empty token is refused, as is one holding a carriage return or line feed; "abc\r\nX: y"
    // fails.
    return !token.isEmpty() && token.toUtf8().size() < kValueBytesLimit &&
           !token.contains(QLatin1Char('\r')) && !token.contains(QLatin1Char('\n'));
}

// The request's own shape, before anything reaches the network.
bool validRequest(const AccountClient::Request& request) {
    // Every value is measured in UTF-8 bytes, so "é" counts as two.
    for (const QString& value : request) {
        if (value.toUtf8().size() >= kValueBytesLimit) {
            return false;
        }
    }
    const QString action = request.value(QStringLiteral("Action"));
    if (action != QLatin1String("begin") && action != QLatin1String("complete")) {
        return false;
    }
    // Only a minimal check: an "@" anywhere in the address passes.
    if (!request.value(QStringLiteral("Email")).contains(QLatin1Char('@'))) {
        return false;
    }
    // A missing region is accepted and means the global host, as handle picks it for anything but
    // "China".
    const auto region = request.constFind(QStringLiteral("Region"));
    return region == request.constEnd() || *region == QLatin1String("Global") ||
           *region == QLatin1String("China");
}

} // namespace

// One complete step in flight.
struct AccountClient::Completing {
    QString host;
    QString email;
    QString challenge;
    QString password;
    QString code;
    bool cloud = false;
    QString token;
    QList<ManifestDevice> manifest;
    // Advanced before each entry is examined, so an entry is never looked at twice across cloud
    // callbacks.
    qsizetype next = 0; // the manifest entry to look at next
    QList<PairedDevice> devices;
    // The caller's completion, called on success or on the first failure.
    std::function<void(AccountReply)> done;
};

AccountClient::AccountClient(QObject* parent) : AccountClient(AccountSettings{}, parent) {}

// Builds the real HTTPS transport from the settings' own HTTPS part.
AccountClient::AccountClient(AccountSettings settings, QObject* parent)
    : AccountClient(settings, std::make_unique<HttpsTransport>(settings.https), parent) {}

// The constructor the other two delegate to; it takes any transport, for example one that answers
// without a network.
AccountClient::AccountClient(AccountSettings settings, std::unique_ptr<AccountTransport> transport,
                             QObject* parent)
    : QObject(parent), settings_(std::move(settings)), transport_(std::move(transport)) {}

// The transport goes first and takes every pending callback with it.
AccountClient::~AccountClient() = default;

AccountClient::Body
AccountClient::body(std::initializer_list<std::pair<QString, QString>> members) {
    Body body;
    for (const auto& [key, value] : members) {
        body.insert(key, value);
    }
    return body;
}

// Uses the same credential key as the manifest entries use when they are accepted.
AccountResult<QString> AccountClient::decryptBrokerPassword(const QString& text) const {
    return nimbral::decryptBrokerPassword(text, settings_.credentialKey);
}

void AccountClient::checkService(const QString& host,
                                 std::function<void(std::optional<AccountFailure>)> done) {
    HttpRequest request;
    request.method = QByteArrayLiteral("GET");
    request.url = serviceUrl(host, kServiceCheckPath);
    request.headers = {{QByteArrayLiteral("User-Agent"), kUserAgent}};
    transport_->perform(request, [done = std::move(done)](AccountResult<HttpResponse> answer) {
        if (!answer.ok()) {
            done(answer.failure());
        } else if (answer.value().status != 200) {
            done(AccountFailure::invalidResponse(
                QStringLiteral("service check answered %1").arg(answer.value().status)));
        } else if (answer.value().bodyTooLarge || answer.value().body.size() > kMaxAnswerBytes) {
            done(AccountFailure::invalidResponse(QStringLiteral("service check answer too large")));
        } else {
            done(std::nullopt);
        }
    });
}

void AccountClient::sendJson(const QString& host, const QString& path, std::optional<Body> body,
                             std::optional<QString> token, Completion<QJsonValue> done) {
    HttpRequest request;
    request.url = serviceUrl(host, path);
    // A body makes the request a POST; without one, it is a GET.
    request.method = body ? QByteArrayLiteral("POST") : QByteArrayLiteral("GET");
    request.headers = {{QByteArrayLiteral("User-Agent"), kUserAgent},
                       {QByteArrayLiteral("Accept"), kJson}};
    if (body) {
        // The string map becomes a compact JSON object of string members.
        request.body = QJsonDocument(json::fromStringMap(*body)).toJson(QJsonDocument::Compact);
        request.headers.append({QByteArrayLiteral("Content-Type"), kJson});
    }
    if (token) {
        request.headers.append(
            {QByteArrayLiteral("Authorization"), QByteArrayLiteral("Bearer ") + token->toUtf8()});
    }
    // The path only: the query may carry the user's e-mail address.
    transport_->perform(request, [done = std::move(done),
                                  step = request.url.path()](AccountResult<HttpResponse> answer) {
        if (!answer.ok()) {
            qCDebug(lcAuth) << step << "failed before an answer";
            done(answer.failure());
            return;
        }
        const HttpResponse& response = answer.value();
        qCDebug(lcAuth) << step << "answered" << response.status;
        // A non-200 status becomes an HTTP failure that keeps the status; fetchDevices reads it
        // back to name the rejection.
        if (response.status != 200) {
            done(AccountFailure::http(response.status));
            return;
        }
        if (response.bodyTooLarge || response.body.size() > kMaxAnswerBytes) {
            done(AccountFailure::invalidResponse(QStringLiteral("answer too large")));
            return;
        }
        // Held in an optional because the value is assigned inside the try and used after it.
        std::optional<QJsonValue> document;
        try {
            document = json::parseDocument(response.body);
        } catch (const JsonDecodeError& e) {
            done(AccountFailure::decoding(QStringLiteral("the answer: %1").arg(e.message())));
            return;
        }
        done(std::move(*document));
    });
}

void AccountClient::reply(const std::function<void(AccountReply)>& done, AccountReply answer) {
    // Answers that need no network still come from the event loop, like every other.
    QMetaObject::invokeMethod(
        this, [done, answer = std::move(answer)]() { done(answer); }, Qt::QueuedConnection);
}

void AccountClient::handle(const Request& request, std::function<void(AccountReply)> done) {
    if (!validRequest(request)) {
        reply(done, AccountReply::withError(sign_in::invalidRequestSentence()));
        return;
    }
    // Any region but exactly "China", including a missing one, goes to the global host.
    const QString host = request.value(QStringLiteral("Region")) == QLatin1String("China")
                             ? settings_.chinaHost
                             : settings_.globalHost;
    const QString email = request.value(QStringLiteral("Email"));
    if (request.value(QStringLiteral("Action")) == QLatin1String("begin")) {
        begin(host, email, std::move(done));
        return;
    }

    // Shared, because each callback in the chain keeps the same record alive until the last one
    // finishes.
    auto run = std::make_shared<Completing>();
    run->host = host;
    run->email = email;
    run->challenge = request.value(QStringLiteral("Challenge"));
    run->password = request.value(QStringLiteral("Password"));
    run->code = request.value(QStringLiteral("Code"));
    // Only the exact text "true" turns on cloud credentials; "True" or "1" leaves them off.
    run->cloud = request.value(QStringLiteral("Cloud")) == QLatin1String("true");
    run->done = std::move(done);
    // A challenge that is not a UUID, or an empty password or code, fails before any network
    // request.
    if (!Uuid::parse(run->challenge) || run->password.isEmpty() || run->code.isEmpty()) {
        reply(run->done, AccountReply::withError(sign_in::completeFailedSentence()));
        return;
    }
    complete(std::move(run));
}

void AccountClient::begin(const QString& host, const QString& email,
                          std::function<void(AccountReply)> done) {
    // Every failure on the begin path, whether service, status or code, gives the same sentence.
    checkService(host, [this, host, email, done](std::optional<AccountFailure> failure) {
        if (failure) {
            done(AccountReply::withError(sign_in::beginFailedSentence()));
            return;
        }
        askAccountStatus(host, email, done);
    });
}

void AccountClient::askAccountStatus(const QString& host, const QString& email,
                                     std::function<void(AccountReply)> done) {
    send<QString>(host, kUserStatusPath, body({{QStringLiteral("email"), email}}), std::nullopt,
                  &accountStatusFromJson, [this, host, email, done](AccountResult<QString> status) {
                      // The account must answer exactly "ACTIVE"; any other status, or a failed
                      // request, ends the begin action.
                      if (!status.ok() || status.value() != QLatin1String("ACTIVE")) {
                          done(AccountReply::withError(sign_in::beginFailedSentence()));
                          return;
                      }
                      askForCode(host, email, done);
                  });
}

void AccountClient::askForCode(const QString& host, const QString& email,
                               std::function<void(AccountReply)> done) {
    send<QString>(host, kAuthPath, body({{QStringLiteral("email"), email}}), std::nullopt,
                  &challengeIdFromJson, [done](AccountResult<QString> challenge) {
                      // A challenge that does not parse as a UUID counts as a failed begin.
                      if (!challenge.ok() || !Uuid::parse(challenge.value())) {
                          done(AccountReply::withError(sign_in::beginFailedSentence()));
                          return;
                      }
                      // Handed back exactly as the service wrote it.
                      done(AccountReply::withChallenge(challenge.value()));
                  });
}

void AccountClient::complete(std::shared_ptr<Completing> run) {
    checkService(run->host, [this, run](std::optional<AccountFailure> failure) {
        if (failure) {
            run->done(AccountReply::withError(sign_in::completeFailedSentence()));
            return;
        }
        send<QString>(run->host, kVerifyPath,
                      body({{QStringLiteral("email"), run->email},
                            {QStringLiteral("challengeId"), run->challenge},
                            {QStringLiteral("password"), run->password},
                            {QStringLiteral("otpCode"), run->code}}),
                      std::nullopt, &tokenFromJson, [this, run](AccountResult<QString> token) {
                          // The token becomes a header line: a line break in it would let
                          // the service's answer write headers of its own.
                          if (!token.ok() || !usableToken(token.value())) {
                              run->done(AccountReply::withError(sign_in::completeFailedSentence()));
                              return;
                          }
                          // Kept so that the manifest request and each cloud request send it as
                          // the bearer token.
                          run->token = token.value();
                          fetchDevices(run);
                      });
    });
}

void AccountClient::fetchDevices(std::shared_ptr<Completing> run) {
    // A GET, because no body is given, authorised with the token from verification.
    send<QList<ManifestDevice>>(
        run->host, kManifestPath, std::nullopt, run->token, &ManifestDevice::listFromJson,
        [this, run](AccountResult<QList<ManifestDevice>> manifest) {
            if (!manifest.ok()) {
                const AccountFailure& failure = manifest.failure();
                QString sentence = sign_in::deviceListNotDownloadedSentence();
                // An HTTP rejection names its status and an unreadable answer has its own
                // sentence; any other failure, such as a network error, reports the list as not
                // downloaded.
                if (failure.kind == AccountFailure::Kind::Http) {
                    sentence = sign_in::deviceListRejectedSentence(failure.status);
                } else if (failure.kind == AccountFailure::Kind::Decoding) {
                    sentence = sign_in::deviceListUnreadableSentence();
                }
                run->done(AccountReply::withError(sentence));
                return;
            }
            run->manifest = std::move(manifest.value());
            acceptDevices(run);
        });
}

void AccountClient::acceptDevices(std::shared_ptr<Completing> run) {
    // Entries one after another, each cloud request after its own device's credential.
    while (run->next < run->manifest.size()) {
        AccountResult<std::optional<PairedDevice>> accepted =
            run->manifest.at(run->next++).pairedDevice(settings_.credentialKey);
        // One entry that cannot be read fails the whole completion, including the devices already
        // accepted.
        if (!accepted.ok()) {
            run->done(AccountReply::withError(sign_in::completeFailedSentence()));
            return;
        }
        // An entry that yields no device is skipped without failing.
        if (!accepted.value()) {
            continue;
        }
        PairedDevice device = std::move(*accepted.value());
        if (!run->cloud) {
            run->devices.append(std::move(device));
            continue;
        }
        const QString serial = device.serial;
        send<CloudCredentials>(
            run->host, kIotCredentialsPath, body({{QStringLiteral("Serial"), serial}}), run->token,
            &CloudCredentials::fromJson,
            [this, run, device = std::move(device)](AccountResult<CloudCredentials> cloud) mutable {
                // Kept only when the link could use it; any failure leaves the device local.
                if (cloud.ok() && cloud.value().request()) {
                    device.cloud = std::move(cloud.value());
                }
                // The device is appended whether or not its cloud request succeeded.
                run->devices.append(std::move(device));
                acceptDevices(run);
            });
        return;
    }
    // Reached only when every entry has been examined; an empty manifest answers with no devices.
    run->done(AccountReply::withDevices(std::move(run->devices)));
}

} // namespace nimbral
