/*
 * Exercises AccountClient end to end against a local fake account service over HTTPS, checking
 * which requests it sends, what it replies and which limits it enforces. The fixture starts the
 * service, points the global and China hosts at its two host names and trusts its CA. It builds
 * the client only on first use, so each test can change settings before that. Each call runs
 * through waitFor, which spins a Qt event loop until the client's callback fires, and signIn,
 * checkService and sendForStatus wrap the three entry points. Afterwards the service's request
 * log, read through requests and paths, shows which calls reached the network, in what order and
 * with which headers and bodies.
 */
#include "auth/account_client.h"

#include "auth/sign_in_sentences.h"
#include "tests/support/account_service/credential_maker.h"
#include "tests/support/account_service/account_service_script.h"
#include "tests/support/account_service/fake_account_service.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/wait_until.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace nimbral {
namespace {

using test::FakeAccountService;
using test::LoggedRequest;
using test::ScriptedAnswer;
using test::waitUntil;
using Kind = AccountFailure::Kind;
using namespace test::account_service;

// Sent in complete requests and also searched for in every error sentence by signIn, so neither
// may leak into a reply.
const QString kPassword = QStringLiteral("Account-Passw0rd");
const QString kCode = QStringLiteral("493817");

// Anything that is not a JSON object, such as an empty GET body, yields an empty QJsonObject,
// which the header and body checks compare against.
QJsonObject bodyOf(const LoggedRequest& request) {
    return QJsonDocument::fromJson(request.body).object();
}

// Shared fixture: one fake service per test, its settings and a lazily built client whose requests
// all land in the service's log.
class AccountClientPeerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Without a running service every later expectation would fail on transport, so the test
        // stops here with the service's own error text.
        ASSERT_TRUE(service.start()) << service.error().toStdString();
        // Region selection maps onto these two host names, which is what RegionChoosesTheHost
        // tells apart through the Host header.
        settings.globalHost = service.host();
        settings.chinaHost = service.otherHost();
        settings.credentialKey = test::testCredentialKey();
        // Trusting the fake service's CA is what lets TLS succeed;
        // AServerWhoseCaIsNotTrustedIsRefused clears this list to show the handshake fails without
        // it.
        settings.https.caCertificates = service.caCertificates();
        ASSERT_FALSE(settings.https.caCertificates.isEmpty());
        // A credential that decrypts with the test key to the local password "local-pw", which
        // paired devices are expected to carry and errors must never contain.
        credential = test::encryptCredential(R"({"apPasswordHash":"local-pw"})");
    }

    // A service on which the whole sign-in succeeds with one purifier.
    void scriptHealthyService() {
        test::account_service::scriptHealthyService(
            service, QJsonArray{manifestEntry(QStringLiteral("NK6-EU-AAA0001A"),
                                              QStringLiteral("438"), credential)});
    }

    // Replaces only the manifest answer, leaving the rest of the healthy script in place.
    void scriptManifest(const QJsonArray& entries) {
        service.script(kGet, kManifestPath, jsonAnswer(compact(entries)));
    }

    AccountClient::Request completeRequest() const {
        return {{QStringLiteral("Action"), QStringLiteral("complete")},
                {QStringLiteral("Email"), QStringLiteral("owner@example.com")},
                {QStringLiteral("Challenge"), kChallenge},
                {QStringLiteral("Password"), kPassword},
                {QStringLiteral("Code"), kCode}};
    }

    static AccountClient::Request beginRequest() {
        return {{QStringLiteral("Action"), QStringLiteral("begin")},
                {QStringLiteral("Email"), QStringLiteral("owner@example.com")}};
    }

    // Built on first use rather than in SetUp so that tests which change settings.https (timeouts,
    // CA list) do so before the client copies the settings.
    AccountClient& client() {
        if (!client_) {
            client_ = std::make_unique<AccountClient>(settings);
        }
        return *client_;
    }

    // Runs the event loop until `start` hands its callback a value.
    template <class T> static T waitFor(const std::function<void(std::function<void(T)>)>& start) {
        // Written by the callback; stays empty if the callback has not fired when the wait ends.
        std::optional<T> result;
        QEventLoop loop;
        // The callback may run before start returns, for example when a request is refused without
        // touching the network.
        start([&](T value) {
            result = std::move(value);
            loop.quit();
        });
        // Parented to the loop, so the one-minute guard is discarded with it once this call
        // returns.
        QTimer::singleShot(60000, &loop, &QEventLoop::quit);
        // quit called before exec would not end a later exec, so a result that arrived
        // synchronously must skip the loop entirely.
        if (!result) {
            loop.exec();
        }
        EXPECT_TRUE(result) << "no answer within a minute";
        return std::move(*result);
    }

    AccountReply signIn(const AccountClient::Request& request) {
        AccountReply reply = waitFor<AccountReply>(
            [&](std::function<void(AccountReply)> done) { client().handle(request, done); });
        // A reply must carry exactly one of challenge, devices or error; zero or two present fails
        // this expectation.
        const int fields =
            (reply.challenge ? 1 : 0) + (reply.devices ? 1 : 0) + (reply.error ? 1 : 0);
        EXPECT_EQ(fields, 1);
        if (reply.error) {
            // The error is user-facing text, so it is checked against every secret the tests feed
            // in or receive: password, one-time code, bearer token and the decrypted local
            // password.
            for (const QString& secret : {kPassword, kCode, kToken, QStringLiteral("local-pw")}) {
                EXPECT_FALSE(reply.error->contains(secret));
            }
        }
        return reply;
    }

    std::optional<AccountFailure> checkService() {
        return waitFor<std::optional<AccountFailure>>(
            [&](std::function<void(std::optional<AccountFailure>)> done) {
                client().checkService(service.host(), done);
            });
    }

    // Calls the generic send directly with a one-field body, no token, and a parser that needs a
    // string accountStatus, to see raw failure kinds without the sign-in steps in between.
    AccountResult<QString> sendForStatus(const QString& path) {
        return waitFor<AccountResult<QString>>([&](AccountClient::Completion<QString> done) {
            client().send<QString>(
                service.host(), path,
                AccountClient::body({{QStringLiteral("email"), QStringLiteral("a@b")}}),
                std::nullopt,
                [](const QJsonValue& value) {
                    return json::requireString(value.toObject(), "accountStatus");
                },
                done);
        });
    }

    // Flattens the log into strings such as "GET <path>" so the call sequence can be compared as
    // one list.
    QStringList paths() const {
        QStringList list;
        for (const LoggedRequest& request : service.requests()) {
            list.append(request.method + QLatin1Char(' ') + request.path);
        }
        return list;
    }

    test::ScratchDir scratch;
    FakeAccountService service{scratch.path()};
    AccountSettings settings;
    QString credential;

private:
    std::unique_ptr<AccountClient> client_;
};

// The begin step runs the service check, the account-status call and the auth call in that order,
// and hands back the challenge unchanged.
TEST_F(AccountClientPeerTest, BeginStepAsksForACodeAndReturnsTheChallengeAsSent) {
    scriptHealthyService();
    // A lower-case challenge tests that the client returns exactly the string the service sent,
    // without normalising case.
    const QString lowerCase = QStringLiteral("9b2e6a52-3f0d-4c1a-bb7e-0c5d4e3f2a1b");
    service.script(kPost, kAuthPath,
                   jsonAnswer(compact(QJsonObject{{QStringLiteral("challengeId"), lowerCase}})));

    const AccountReply reply = signIn(beginRequest());
    EXPECT_EQ(reply.challenge, lowerCase);

    const QList<LoggedRequest> requests = service.requests();
    ASSERT_EQ(paths(), QStringList({kGet + ' ' + kCheckPath, kPost + ' ' + kStatusPath,
                                    kPost + ' ' + kAuthPath}));
    // The service check is a bare GET: only User-Agent and Host, no body and none of the four
    // headers listed below.
    const LoggedRequest& check = requests[0];
    EXPECT_EQ(check.header(QStringLiteral("User-Agent")), QStringLiteral("android client"));
    EXPECT_EQ(check.header(QStringLiteral("Host")), service.host());
    for (const char* absent : {"Accept", "Authorization", "Content-Type", "Cookie"}) {
        EXPECT_FALSE(check.header(QString::fromLatin1(absent))) << absent;
    }
    EXPECT_TRUE(check.body.isEmpty());
    // The two POSTs both send JSON with only the e-mail field and never an Authorization header,
    // since no token exists yet in the begin step.
    for (const LoggedRequest& call : {requests[1], requests[2]}) {
        EXPECT_EQ(call.header(QStringLiteral("User-Agent")), QStringLiteral("android client"));
        EXPECT_EQ(call.header(QStringLiteral("Accept")), QStringLiteral("application/json"));
        EXPECT_EQ(call.header(QStringLiteral("Content-Type")), QStringLiteral("application/json"));
        EXPECT_FALSE(call.header(QStringLiteral("Authorization")));
        EXPECT_EQ(bodyOf(call),
                  QJsonObject({{QStringLiteral("email"), QStringLiteral("owner@example.com")}}));
    }
}

// Request validation happens before any network use: each malformed request gets a sentence, and
// the service log and TLS failure count stay at zero.
TEST_F(AccountClientPeerTest, InvalidRequestsNeverReachTheNetwork) {
    scriptHealthyService();
    const QString invalid = sign_in::invalidRequestSentence();
    const QString completeFailed = sign_in::completeFailedSentence();
    const auto with = [](AccountClient::Request request, const QString& key, const QString& value) {
        request.insert(key, value);
        return request;
    };
    const auto without = [](AccountClient::Request request, const QString& key) {
        request.remove(key);
        return request;
    };
    // U+00E9 takes two bytes in UTF-8, so 4096 of them make 8192 bytes, one past the accepted
    // length shown by the next test.
    const QString bytes8192 = QString(4096, QChar(0x00E9)); // 8192 bytes of UTF-8

    struct Case {
        const char* what;
        AccountClient::Request request;
        QString sentence;
    };
    // Faults common to both steps (action, e-mail, region, size) give the generic invalid
    // sentence; faults specific to the complete step give that step's failure sentence.
    const Case cases[] = {
        {"no action", without(beginRequest(), QStringLiteral("Action")), invalid},
        {"action with a capital",
         with(beginRequest(), QStringLiteral("Action"), QStringLiteral("Begin")), invalid},
        {"another action", with(beginRequest(), QStringLiteral("Action"), QStringLiteral("reset")),
         invalid},
        {"no e-mail", without(beginRequest(), QStringLiteral("Email")), invalid},
        {"e-mail without @",
         with(beginRequest(), QStringLiteral("Email"), QStringLiteral("owner.example.com")),
         invalid},
        {"region in lower case",
         with(beginRequest(), QStringLiteral("Region"), QStringLiteral("china")), invalid},
        {"empty region", with(beginRequest(), QStringLiteral("Region"), QString()), invalid},
        {"password of 8192 bytes", with(completeRequest(), QStringLiteral("Password"), bytes8192),
         invalid},
        {"unknown key of 8192 bytes", with(beginRequest(), QStringLiteral("Note"), bytes8192),
         invalid},
        {"challenge not a UUID",
         with(completeRequest(), QStringLiteral("Challenge"), QStringLiteral("challenge-1")),
         completeFailed},
        {"challenge in braces",
         with(completeRequest(), QStringLiteral("Challenge"),
              QLatin1Char('{') + kChallenge + QLatin1Char('}')),
         completeFailed},
        {"no challenge", without(completeRequest(), QStringLiteral("Challenge")), completeFailed},
        {"no password", without(completeRequest(), QStringLiteral("Password")), completeFailed},
        {"empty password", with(completeRequest(), QStringLiteral("Password"), QString()),
         completeFailed},
        {"empty code", with(completeRequest(), QStringLiteral("Code"), QString()), completeFailed},
        {"no code", without(completeRequest(), QStringLiteral("Code")), completeFailed},
    };
    // SCOPED_TRACE names the failing case, since every case goes through the same expectation.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(signIn(c.request).error, c.sentence);
    }
    EXPECT_TRUE(service.requests().isEmpty());
    EXPECT_EQ(service.tlsFailures(), 0);
}

TEST_F(AccountClientPeerTest, ValuesJustUnderTheLengthLimitAreSentUnchanged) {
    scriptHealthyService();
    AccountClient::Request request = completeRequest();
    // 4095 two-byte characters plus one ASCII byte give 8191 bytes, just under the 8192 that is
    // refused above.
    const QString password = QString(4095, QChar(0x00E9)) + QLatin1Char('!'); // 8191 bytes
    request.insert(QStringLiteral("Password"), password);
    // Padding and mixed case in the e-mail are accepted and sent as given, as the body check below
    // shows.
    request.insert(QStringLiteral("Email"), QStringLiteral(" Owner@Example.com "));
    request.insert(QStringLiteral("Region"), QStringLiteral("Global"));
    ASSERT_TRUE(signIn(request).devices);

    const QList<LoggedRequest> requests = service.requests();
    // Complete step: service check, verify, then device list; the verify call at index 1 carries
    // all four fields.
    ASSERT_EQ(requests.size(), 3);
    EXPECT_EQ(requests[1].path, kVerifyPath);
    EXPECT_EQ(bodyOf(requests[1]),
              QJsonObject({{QStringLiteral("email"), QStringLiteral(" Owner@Example.com ")},
                           {QStringLiteral("challengeId"), kChallenge},
                           {QStringLiteral("password"), password},
                           {QStringLiteral("otpCode"), kCode}}));
}

// The first sign-in uses no region and goes to the global host; "China" sends all three of the
// second sign-in's calls to the other host.
TEST_F(AccountClientPeerTest, RegionChoosesTheHost) {
    scriptHealthyService();
    ASSERT_TRUE(signIn(beginRequest()).challenge);
    AccountClient::Request china = beginRequest();
    china.insert(QStringLiteral("Region"), QStringLiteral("China"));
    ASSERT_TRUE(signIn(china).challenge);

    const QList<LoggedRequest> requests = service.requests();
    ASSERT_EQ(requests.size(), 6);
    // Indexes 0 to 2 belong to the first sign-in and 3 to 5 to the second.
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(requests[i].header(QStringLiteral("Host")),
                  i < 3 ? service.host() : service.otherHost());
    }
}

// Only the exact string "ACTIVE" under accountStatus lets the begin step go on; wrong case,
// trailing space, a number, another key or an array all fail it.
TEST_F(AccountClientPeerTest, OnlyAnActiveAccountIsAskedForACode) {
    scriptHealthyService();
    const QByteArray answers[] = {
        R"({"accountStatus":"active"})",  R"({"accountStatus":"UNREGISTERED"})",
        R"({"accountStatus":"ACTIVE "})", R"({"accountStatus":1})",
        R"({"status":"ACTIVE"})",         R"(["ACTIVE"])",
    };
    for (const QByteArray& answer : answers) {
        SCOPED_TRACE(answer.toStdString());
        // Each iteration rescripts the status answer, so the sign-in in that iteration sees the
        // new form.
        service.script(kPost, kStatusPath, jsonAnswer(answer));
        EXPECT_EQ(signIn(beginRequest()).error, sign_in::beginFailedSentence());
    }
    // Since every status check failed, the auth call that asks for a code was never made.
    EXPECT_FALSE(paths().contains(kPost + ' ' + kAuthPath));
}

// A challenge that is not a UUID, or is null, fails the begin step even though the auth call
// itself answered 200.
TEST_F(AccountClientPeerTest, AChallengeThatIsNotAUuidFailsTheBeginStep) {
    scriptHealthyService();
    for (const QByteArray& answer :
         {QByteArray(R"({"challengeId":"code-sent"})"), QByteArray(R"({"challengeId":null})")}) {
        service.script(kPost, kAuthPath, jsonAnswer(answer));
        EXPECT_EQ(signIn(beginRequest()).error, sign_in::beginFailedSentence());
    }
}

// The same 503 is classified differently: a failed service check is an invalid response, while a
// failed call is an HTTP failure carrying the status.
TEST_F(AccountClientPeerTest, ServiceCheckRefusalIsInvalidResponseWhileACallRefusalIsHttp) {
    service.script(kGet, kCheckPath, jsonAnswer("{}", 503));
    service.script(kPost, kStatusPath, jsonAnswer(R"({"error":"maintenance"})", 503));

    const std::optional<AccountFailure> check = checkService();
    ASSERT_TRUE(check);
    EXPECT_EQ(check->kind, Kind::InvalidResponse);
    const AccountResult<QString> call = sendForStatus(kStatusPath);
    ASSERT_FALSE(call.ok());
    EXPECT_EQ(call.failure().kind, Kind::Http);
    EXPECT_EQ(call.failure().status, 503);

    // Both steps stop at the failed service check, so neither sends its own calls.
    EXPECT_EQ(signIn(beginRequest()).error, sign_in::beginFailedSentence());
    EXPECT_EQ(signIn(completeRequest()).error, sign_in::completeFailedSentence());
    // The one status POST in the log is the direct sendForStatus above.
    EXPECT_EQ(paths().count(kPost + ' ' + kStatusPath), 1); // the direct call only
    EXPECT_FALSE(paths().contains(kPost + ' ' + kVerifyPath));
}

TEST_F(AccountClientPeerTest, ARedirectIsNeverFollowed) {
    scriptHealthyService();
    // A 302 whose Location points at a scripted /elsewhere path on the same host, so a followed
    // redirect would succeed and would show up in the log.
    ScriptedAnswer redirect = jsonAnswer("{}", 302);
    redirect.headers.append(
        {QStringLiteral("Location"), QStringLiteral("https://%1/elsewhere").arg(service.host())});
    service.script(kPost, kStatusPath, redirect);
    service.script(kGet, kCheckPath, redirect);
    service.script(kGet, QStringLiteral("/elsewhere"), jsonAnswer(R"({"accountStatus":"ACTIVE"})"));
    service.script(kPost, QStringLiteral("/elsewhere"),
                   jsonAnswer(R"({"accountStatus":"ACTIVE"})"));

    // The redirect is reported as HTTP 302 for a call and as an invalid response for the service
    // check.
    const AccountResult<QString> call = sendForStatus(kStatusPath);
    ASSERT_FALSE(call.ok());
    EXPECT_EQ(call.failure().kind, Kind::Http);
    EXPECT_EQ(call.failure().status, 302);
    const std::optional<AccountFailure> check = checkService();
    ASSERT_TRUE(check);
    EXPECT_EQ(check->kind, Kind::InvalidResponse);
    EXPECT_EQ(signIn(beginRequest()).error, sign_in::beginFailedSentence());

    // No logged request reached /elsewhere, so neither the direct calls nor the sign-in followed
    // the Location header.
    for (const LoggedRequest& request : service.requests()) {
        EXPECT_NE(request.path, QStringLiteral("/elsewhere"));
    }
}

// Set-Cookie headers on the check and status answers must not come back on any of the six later
// requests (three per step).
TEST_F(AccountClientPeerTest, ACookieIsNeverSentBack) {
    scriptHealthyService();
    ScriptedAnswer check = jsonAnswer("{}");
    check.headers.append(
        {QStringLiteral("Set-Cookie"), QStringLiteral("session=abc123; Path=/; Secure")});
    service.script(kGet, kCheckPath, check);
    ScriptedAnswer status = jsonAnswer(R"({"accountStatus":"ACTIVE"})");
    status.headers.append({QStringLiteral("Set-Cookie"), QStringLiteral("track=1; Path=/")});
    service.script(kPost, kStatusPath, status);

    ASSERT_TRUE(signIn(beginRequest()).challenge);
    ASSERT_TRUE(signIn(completeRequest()).devices);
    const QList<LoggedRequest> requests = service.requests();
    ASSERT_EQ(requests.size(), 6);
    for (const LoggedRequest& request : requests) {
        EXPECT_FALSE(request.header(QStringLiteral("Cookie"))) << request.path.toStdString();
    }
}

// Expected result: S1/438, S4/438M and S1/438K, in manifest order; 438e, 475 and the entry with no
// name or credential are left out.
TEST_F(AccountClientPeerTest, CompleteStepPairsTheSupportedPurifiersInManifestOrder) {
    scriptHealthyService();
    // Without a name the device still pairs, under the client's fallback name shown in the second
    // expectation.
    QJsonObject unnamed = manifestEntry(QStringLiteral("S4"), QStringLiteral("438M"), credential);
    unnamed.remove(QStringLiteral("name"));
    scriptManifest(QJsonArray{
        manifestEntry(QStringLiteral("S1"), QStringLiteral("438"), credential),
        manifestEntry(QStringLiteral("S2"), QStringLiteral("438e"), credential),
        manifestEntry(QStringLiteral("S3"), QStringLiteral("475"), credential),
        unnamed,
        manifestEntry(QStringLiteral("S1"), QStringLiteral("438K"), credential),
        QJsonObject{{QStringLiteral("serialNumber"), QStringLiteral("S5")},
                    {QStringLiteral("productType"), QStringLiteral("438")}},
    });

    const AccountReply reply = signIn(completeRequest());
    ASSERT_TRUE(reply.devices);
    ASSERT_EQ(reply.devices->size(), 3);
    EXPECT_EQ((*reply.devices)[0], PairedDevice(QStringLiteral("S1"), QStringLiteral("Purifier S1"),
                                                QStringLiteral("438"), QStringLiteral("local-pw")));
    EXPECT_EQ((*reply.devices)[1],
              PairedDevice(QStringLiteral("S4"), QStringLiteral("Dyson purifier"),
                           QStringLiteral("438M"), QStringLiteral("local-pw")));
    EXPECT_EQ((*reply.devices)[2],
              PairedDevice(QStringLiteral("S1"), QStringLiteral("Purifier S1"),
                           QStringLiteral("438K"), QStringLiteral("local-pw")));

    // The complete step needs no status or auth call; it goes straight from the check to verify
    // and then to the manifest.
    ASSERT_EQ(paths(), QStringList({kGet + ' ' + kCheckPath, kPost + ' ' + kVerifyPath,
                                    kGet + ' ' + kManifestPath}));
    // The manifest GET is the only call carrying the bearer token, and it sends no body and no
    // Content-Type.
    const LoggedRequest manifest = service.requests()[2];
    EXPECT_EQ(manifest.header(QStringLiteral("Authorization")), QStringLiteral("Bearer ") + kToken);
    EXPECT_EQ(manifest.header(QStringLiteral("Accept")), QStringLiteral("application/json"));
    EXPECT_EQ(manifest.header(QStringLiteral("User-Agent")), QStringLiteral("android client"));
    EXPECT_FALSE(manifest.header(QStringLiteral("Content-Type")));
    EXPECT_TRUE(manifest.body.isEmpty());
}

// An account with only unsupported products still succeeds, with an empty device list rather than
// an error.
TEST_F(AccountClientPeerTest, AListWithoutSupportedPurifiersGivesNoDevicesAndNoError) {
    scriptHealthyService();
    scriptManifest(
        QJsonArray{manifestEntry(QStringLiteral("S1"), QStringLiteral("520"), credential)});
    const AccountReply reply = signIn(completeRequest());
    ASSERT_TRUE(reply.devices);
    EXPECT_TRUE(reply.devices->isEmpty());
}

// With Cloud set, each supported device gets one IoT call in order; only an answer that arrives
// whole and carries an accepted endpoint is kept, and the device pairs either way.
TEST_F(AccountClientPeerTest, CloudCredentialsAreKeptOnlyWhenTheLinkCouldUseThem) {
    scriptHealthyService();
    scriptManifest(QJsonArray{
        manifestEntry(QStringLiteral("S1"), QStringLiteral("438"), credential),
        manifestEntry(QStringLiteral("S2"), QStringLiteral("438"), credential),
        manifestEntry(QStringLiteral("S3"), QStringLiteral("527"), credential),
        manifestEntry(QStringLiteral("S4"), QStringLiteral("438"), credential),
        manifestEntry(QStringLiteral("S5"), QStringLiteral("438"), credential),
    });
    const QString endpoint = QStringLiteral("a1b2c3d4e5f6g7-ats.iot.eu-west-1.amazonaws.com");
    // Announces 4096 bytes and then drops the connection, so the body never arrives complete.
    ScriptedAnswer dropped = jsonAnswer(compact(cloudAnswer(endpoint)));
    dropped.contentLength = 4096;
    dropped.drop = true;
    // Answers are served in turn to S1, S2, S4 and S5: good, HTTP 500, an endpoint with a foreign
    // host and port, and a dropped connection.
    service.script(
        kPost, kIotPath,
        QList<ScriptedAnswer>{
            jsonAnswer(compact(cloudAnswer(endpoint))), jsonAnswer(R"({"error":"x"})", 500),
            jsonAnswer(compact(cloudAnswer(QStringLiteral("evil.example.com:443")))), dropped});
    AccountClient::Request request = completeRequest();
    request.insert(QStringLiteral("Cloud"), QStringLiteral("true"));

    const AccountReply reply = signIn(request);
    ASSERT_TRUE(reply.devices);
    // Four devices, because S3's product is not supported and gets neither an IoT call nor a
    // device entry.
    ASSERT_EQ(reply.devices->size(), 4);
    ASSERT_TRUE((*reply.devices)[0].cloud);
    EXPECT_EQ((*reply.devices)[0].cloud->Endpoint, endpoint);
    EXPECT_EQ((*reply.devices)[0].cloud->IoTCredentials.TokenKey, QStringLiteral("token-key"));
    // Devices 1 to 3 lost their IoT answers yet are still paired, only without cloud details.
    for (int i = 1; i < 4; ++i) {
        EXPECT_FALSE((*reply.devices)[i].cloud) << i;
    }

    QStringList serials;
    for (const LoggedRequest& call : service.requests()) {
        if (call.path == kIotPath) {
            EXPECT_EQ(call.method, kPost);
            EXPECT_EQ(call.header(QStringLiteral("Authorization")),
                      QStringLiteral("Bearer ") + kToken);
            EXPECT_EQ(call.header(QStringLiteral("Content-Type")),
                      QStringLiteral("application/json"));
            serials.append(bodyOf(call).value(QStringLiteral("Serial")).toString());
            // The IoT body holds the serial and nothing else.
            EXPECT_EQ(bodyOf(call).size(), 1);
        }
    }
    EXPECT_EQ(serials, QStringList({QStringLiteral("S1"), QStringLiteral("S2"),
                                    QStringLiteral("S4"), QStringLiteral("S5")}));
}

// Only the exact lower-case string "true" turns on IoT calls; "false", other casings and "1" all
// pair normally without any.
TEST_F(AccountClientPeerTest, CloudCredentialsAreAskedForOnlyWhenCloudIsExactlyTrue) {
    scriptHealthyService();
    for (const QString& cloud : {QStringLiteral("false"), QStringLiteral("TRUE"),
                                 QStringLiteral("True"), QStringLiteral("1")}) {
        AccountClient::Request request = completeRequest();
        request.insert(QStringLiteral("Cloud"), cloud);
        const AccountReply reply = signIn(request);
        ASSERT_TRUE(reply.devices);
        ASSERT_EQ(reply.devices->size(), 1);
    }
    EXPECT_FALSE(paths().contains(kPost + ' ' + kIotPath));
}

// Each token is refused before it could be used in an Authorization header: ones with line breaks,
// empty, not a string, null or 8192 characters long.
TEST_F(AccountClientPeerTest, AnUnusableTokenIsRefusedBeforeTheDeviceListIsAsked) {
    scriptHealthyService();
    const QByteArray answers[] = {
        R"({"token":"abc\ndef"})",
        R"({"token":"abc\r\nX-Injected: 1"})",
        R"({"token":""})",
        R"({"token":12345})",
        R"({"token":null})",
        compact(QJsonObject{{QStringLiteral("token"), QString(8192, QLatin1Char('t'))}}),
    };
    for (const QByteArray& answer : answers) {
        SCOPED_TRACE(answer.left(40).toStdString());
        service.script(kPost, kVerifyPath, jsonAnswer(answer));
        // Every one of these tokens fails the complete step with the same sentence.
        EXPECT_EQ(signIn(completeRequest()).error, sign_in::completeFailedSentence());
    }
    EXPECT_FALSE(paths().contains(kGet + ' ' + kManifestPath));

    // 8191 characters is the longest token accepted, and the step then returns devices.
    service.script(kPost, kVerifyPath,
                   jsonAnswer(compact(
                       QJsonObject{{QStringLiteral("token"), QString(8191, QLatin1Char('t'))}})));
    EXPECT_TRUE(signIn(completeRequest()).devices);
}

TEST_F(AccountClientPeerTest, AFailedVerificationGivesTheCompleteStepSentence) {
    scriptHealthyService();
    // The service message repeats the one-time code; signIn checks that the resulting error text
    // does not contain it.
    service.script(kPost, kVerifyPath, jsonAnswer(R"({"message":"Invalid OTP code 493817"})", 401));
    EXPECT_EQ(signIn(completeRequest()).error, sign_in::completeFailedSentence());
    EXPECT_FALSE(paths().contains(kGet + ' ' + kManifestPath));
}

TEST_F(AccountClientPeerTest, DeviceListFailuresHaveSentencesOfTheirOwn) {
    scriptHealthyService();
    // 1048575 spaces inside brackets make 1048577 bytes, one over the 1048576-byte cap read by the
    // next test.
    ScriptedAnswer tooLarge = jsonAnswer(QByteArray(1048577 - 2, ' ').prepend('[').append(']'));
    // Announces 100000 bytes but drops after about 102, so the download is incomplete.
    ScriptedAnswer dropped = jsonAnswer(compact(QJsonArray{}) + QByteArray(100, ' '));
    dropped.contentLength = 100000;
    dropped.drop = true;

    struct Case {
        const char* what;
        ScriptedAnswer answer;
        QString sentence;
    };
    // HTTP refusals carry their status, bodies that cannot be parsed share one sentence, and size
    // or transport failures share another.
    const Case cases[] = {
        {"401", jsonAnswer(R"({"message":"Unauthorized"})", 401),
         sign_in::deviceListRejectedSentence(401)},
        {"500", jsonAnswer("[]", 500), sign_in::deviceListRejectedSentence(500)},
        {"an object", jsonAnswer("{}"), sign_in::deviceListUnreadableSentence()},
        {"not JSON", jsonAnswer("<html>"), sign_in::deviceListUnreadableSentence()},
        {"an entry of the wrong type", jsonAnswer(R"([{"serialNumber": 5}])"),
         sign_in::deviceListUnreadableSentence()},
        {"malformed JSON that Qt alone would take", jsonAnswer(R"([{"name": "Bed\qroom"}])"),
         sign_in::deviceListUnreadableSentence()},
        {"1,048,577 bytes", tooLarge, sign_in::deviceListNotDownloadedSentence()},
        {"a dropped connection", dropped, sign_in::deviceListNotDownloadedSentence()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        service.script(kGet, kManifestPath, c.answer);
        EXPECT_EQ(signIn(completeRequest()).error, c.sentence);
    }
    // Pins the exact wording of two of these sentences.
    EXPECT_EQ(
        sign_in::deviceListRejectedSentence(401),
        QStringLiteral(
            "Signed in, but Dyson rejected the device-list request (HTTP 401). Please try again."));
    EXPECT_EQ(sign_in::deviceListUnreadableSentence(),
              QString::fromUtf8("Signed in, but Nimbral could not read Dyson\xE2\x80\x99s device "
                                "list. Your saved pairing has not changed."));
}

// Exactly 1048576 bytes is still within the cap, and the one entry inside is paired.
TEST_F(AccountClientPeerTest, AnAnswerOfExactlyOneMebibyteIsRead) {
    scriptHealthyService();
    QByteArray body =
        compact(QJsonArray{manifestEntry(QStringLiteral("S1"), QStringLiteral("438"), credential)});
    // Drops the closing bracket; if the compact array is N bytes, 1048576 - (N - 1) - 1 spaces
    // plus one bracket bring the total back to 1048576.
    body.chop(1);
    body += QByteArray(1048576 - body.size() - 1, ' ') + ']';
    ASSERT_EQ(body.size(), 1048576);
    scriptManifest(QJsonArray{});
    service.script(kGet, kManifestPath, jsonAnswer(body));

    const AccountReply reply = signIn(completeRequest());
    ASSERT_TRUE(reply.devices);
    EXPECT_EQ(reply.devices->size(), 1);
}

// One credential that fails to decrypt, is too short, or decrypts to an empty local password fails
// the whole complete step, although S1 alone would pair.
TEST_F(AccountClientPeerTest, ACredentialThatDoesNotDecryptFailsTheWholeStep) {
    scriptHealthyService();
    const QString emptyPassword = test::encryptCredential(R"({"apPasswordHash":""})");
    for (const QString& bad :
         {QStringLiteral("not base64"), test::base64OfBytes(15), emptyPassword}) {
        scriptManifest(
            QJsonArray{manifestEntry(QStringLiteral("S1"), QStringLiteral("438"), credential),
                       manifestEntry(QStringLiteral("S2"), QStringLiteral("438"), bad)});
        EXPECT_EQ(signIn(completeRequest()).error, sign_in::completeFailedSentence());
    }
}

TEST_F(AccountClientPeerTest, AServerWhoseCaIsNotTrustedIsRefused) {
    scriptHealthyService();
    // With only the system's CAs, the fake service's certificate is not trusted and each
    // connection ends in the TLS handshake.
    settings.https.caCertificates.clear(); // the system's CAs only
    EXPECT_EQ(signIn(beginRequest()).error, sign_in::beginFailedSentence());
    const std::optional<AccountFailure> check = checkService();
    ASSERT_TRUE(check);
    EXPECT_EQ(check->kind, Kind::Transport);
    // The service logs a refused handshake on its own thread, maybe after the client gave up.
    waitUntil([this] { return service.tlsFailures() > 0; });
    // No request got past the handshake, so the log stays empty while the service counts at least
    // one refused handshake.
    EXPECT_TRUE(service.requests().isEmpty());
    EXPECT_GE(service.tlsFailures(), 1);
}

// A 400 ms idle limit against a 30 s server delay ends the check with a transport failure well
// before the server would answer.
TEST_F(AccountClientPeerTest, ASilentServerRunsIntoTheIdleLimit) {
    settings.https.idleTimeout = std::chrono::milliseconds(400);
    ScriptedAnswer slow = jsonAnswer("{}");
    slow.delay = 30;
    service.script(kGet, kCheckPath, slow);

    QElapsedTimer elapsed;
    elapsed.start();
    const std::optional<AccountFailure> check = checkService();
    ASSERT_TRUE(check);
    EXPECT_EQ(check->kind, Kind::Transport);
    // Far below the server's 30 s, with room for a loaded machine.
    EXPECT_LT(elapsed.elapsed(), 15000);
}

// 102 bytes sent one every 0.3 s take about 30.6 s, so only the 1000 ms total limit can stop it.
TEST_F(AccountClientPeerTest, ATricklingAnswerRunsIntoTheTotalLimit) {
    settings.https.totalTimeout = std::chrono::milliseconds(1000);
    ScriptedAnswer trickle = jsonAnswer(QByteArray(100, ' ') + "{}");
    trickle.trickleChunk = 1;
    trickle.trickleInterval = 0.3; // steady progress: never idle, thirty seconds in all
    service.script(kGet, kCheckPath, trickle);

    QElapsedTimer elapsed;
    elapsed.start();
    const std::optional<AccountFailure> check = checkService();
    ASSERT_TRUE(check);
    EXPECT_EQ(check->kind, Kind::Transport);
    // At least 900 ms shows the check ran until near the total limit rather than failing early.
    EXPECT_GE(elapsed.elapsed(), 900);
    EXPECT_LT(elapsed.elapsed(), 15000);
}

// Every case fails as an invalid response within 15 s, even though each server keeps the
// connection open for 30 s.
TEST_F(AccountClientPeerTest, AnOversizedBodyIsCutOffWhileItStreams) {
    // The server holds each connection open long after the body: a length announced over the
    // cap is refused at once, and a body without one is cut off as soon as it passes the cap.
    ScriptedAnswer huge = jsonAnswer(QByteArray(1048577 + 4096, ' '));
    // A 64 MiB Content-Length, far over the cap, which is refused before the body is read.
    huge.contentLength = 64LL * 1024 * 1024;
    huge.stall = 30;
    ScriptedAnswer unannounced = huge;
    // The same oversized body with no announced length, so only counting the streamed bytes can
    // stop it.
    unannounced.contentLength = -1;
    ScriptedAnswer announced = jsonAnswer("[]");
    // A two-byte body announced at 1048577 bytes, one over the cap: the announced length alone is
    // enough to refuse it.
    announced.contentLength = 1048577;
    announced.stall = 30;

    for (const ScriptedAnswer& answer : {huge, unannounced, announced}) {
        service.script(kPost, kStatusPath, answer);
        QElapsedTimer elapsed;
        elapsed.start();
        const AccountResult<QString> call = sendForStatus(kStatusPath);
        ASSERT_FALSE(call.ok());
        EXPECT_EQ(call.failure().kind, Kind::InvalidResponse);
        // Far below the server's 30 s stall, with room for a loaded machine.
        EXPECT_LT(elapsed.elapsed(), 15000);
    }
}

// Destroying a client while a step waits on the network cancels that step, and its callback is
// never called.
TEST_F(AccountClientPeerTest, DestroyingTheClientCancelsAStepWithoutCallingBack) {
    ScriptedAnswer slow = jsonAnswer("{}");
    // Held for longer than the test runs: only the client's going can end the step.
    slow.delay = 30;
    service.script(kGet, kCheckPath, slow);
    bool called = false;
    {
        // A client separate from the fixture's, so it can be destroyed at the end of this block.
        AccountClient doomed(settings);
        doomed.handle(beginRequest(), [&called](const AccountReply&) { called = true; });
        // Destroyed only once the service holds the request, however slowly it got there.
        waitUntil([this] { return !service.requests().isEmpty(); });
        ASSERT_FALSE(service.requests().isEmpty());
        ASSERT_FALSE(called);
    }
    // Runs the event loop for 300 ms after destruction so that any queued callback would have had
    // its chance to set called.
    QEventLoop loop;
    QTimer::singleShot(300, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_FALSE(called);
    // Only the first request of the begin step was ever sent; the step went no further after the
    // client was gone.
    EXPECT_EQ(paths(), QStringList({kGet + ' ' + kCheckPath}));
}

} // namespace
} // namespace nimbral
