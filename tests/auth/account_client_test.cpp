/*
 * Tests AccountClient over CannedTransport, which appends each request to the fixture's seen list
 * and answers with one fixed response on a later event-loop turn. clientAnswering must run before
 * fetchList or checkService, and those helpers then pump the event loop until their callback has
 * stored a result. The tests pin a one-mebibyte answer limit for both calls. They also check that
 * handle never answers before the event loop runs, and what settings a default client holds.
 */
#include "auth/account_client.h"

#include "auth/sign_in_sentences.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

namespace nimbral {
namespace {

// A transport that answers every request with the same whole response, from the event
// loop, and keeps what it was asked.
class CannedTransport final : public AccountTransport {
public:
    CannedTransport(HttpResponse response, QList<HttpRequest>* seen)
        : response_(std::move(response)), seen_(seen) {}

    // The request is recorded before the answer is scheduled, so seen also counts calls whose
    // answers are later refused; the zero-delay single shot holds done back until control returns
    // to the event loop.
    void perform(const HttpRequest& request, Completion done) override {
        seen_->append(request);
        QTimer::singleShot(0, [done, response = response_] { done(response); });
    }

private:
    HttpResponse response_;
    QList<HttpRequest>* seen_;
};

class AccountClientTest : public ::testing::Test {
protected:
    AccountClient& clientAnswering(const QByteArray& body) {
        // Replacing client destroys the previous one, but seen keeps growing, so two
        // clientAnswering calls in one test leave two recorded requests.
        client = std::make_unique<AccountClient>(
            AccountSettings{}, std::make_unique<CannedTransport>(HttpResponse{200, body}, &seen));
        return *client;
    }

    // The manifest call, decoded as the length of the array it answers.
    AccountResult<qsizetype> fetchList() {
        // WaitForMoreEvents blocks until an event arrives, so a client that never calls back hangs
        // the test instead of failing it.
        std::optional<AccountResult<qsizetype>> result;
        client->send<qsizetype>(
            QStringLiteral("account.test"), QStringLiteral("/v3/manifest"), std::nullopt,
            QStringLiteral("token"), [](const QJsonValue& value) { return value.toArray().size(); },
            [&result](AccountResult<qsizetype> answer) { result = std::move(answer); });
        while (!result) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
        return std::move(*result);
    }

    QList<HttpRequest> seen;
    std::unique_ptr<AccountClient> client;
};

TEST_F(AccountClientTest, AnAnswerOverOneMebibyteIsRefusedWhateverTheTransport) {
    // Two brackets around 1048574 spaces make exactly 1048576 bytes, which decode to an empty
    // array and pass; one more space must be refused as InvalidResponse.
    const QByteArray exact = '[' + QByteArray(1048576 - 2, ' ') + ']';
    clientAnswering(exact);
    EXPECT_TRUE(fetchList().ok());

    clientAnswering(exact + ' ');
    const AccountResult<qsizetype> refused = fetchList();
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.failure().kind, AccountFailure::Kind::InvalidResponse);

    ASSERT_EQ(seen.size(), 2);
    EXPECT_EQ(seen[0].method, "GET");
    EXPECT_EQ(seen[0].url.toString(), QStringLiteral("https://account.test/v3/manifest"));
    EXPECT_TRUE(seen[0].body.isEmpty());
}

TEST_F(AccountClientTest, AServiceCheckAnsweredWithOverOneMebibyteFailsWhateverTheTransport) {
    const auto check = [this] {
        std::optional<std::optional<AccountFailure>> result;
        client->checkService(
            QStringLiteral("account.test"),
            [&result](std::optional<AccountFailure> failure) { result = failure; });
        while (!result) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
        return *result;
    };
    // checkService reports success as an empty optional, so EXPECT_FALSE means the 1048576-byte
    // body passed; the outer optional only marks that an answer came.
    clientAnswering(QByteArray(1048576, 'x'));
    EXPECT_FALSE(check());

    clientAnswering(QByteArray(1048577, 'x'));
    const std::optional<AccountFailure> refused = check();
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->kind, AccountFailure::Kind::InvalidResponse);
}

TEST_F(AccountClientTest, EveryReplyComesFromTheEventLoop) {
    clientAnswering("{}");
    bool answered = false;
    // Only an Action of begin is given; the reply is the invalid-request sentence, produced
    // without any request reaching the transport yet still delivered from the event loop.
    client->handle({{QStringLiteral("Action"), QStringLiteral("begin")}},
                   [&answered](const AccountReply& reply) {
                       answered = true;
                       EXPECT_EQ(reply.error, sign_in::invalidRequestSentence());
                   });
    EXPECT_FALSE(answered);
    QCoreApplication::processEvents();
    EXPECT_TRUE(answered);
    EXPECT_TRUE(seen.isEmpty());
}

TEST_F(AccountClientTest, ProductionSettingsUseTheServiceHostsAndTheDefaultKey) {
    const AccountClient production;
    EXPECT_EQ(production.settings().globalHost, QStringLiteral("appapi.cp.dyson.com"));
    EXPECT_EQ(production.settings().chinaHost, QStringLiteral("appapi.cp.dyson.cn"));
    EXPECT_EQ(production.settings().credentialKey, defaultCredentialKey());
    EXPECT_TRUE(production.settings().https.caCertificates.isEmpty());
    EXPECT_EQ(production.settings().https.idleTimeout, std::chrono::seconds(15));
    EXPECT_EQ(production.settings().https.totalTimeout, std::chrono::seconds(25));
}

} // namespace
} // namespace nimbral
