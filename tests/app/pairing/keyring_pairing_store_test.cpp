/*
 * Runs KeyringPairingStore against a real secret service inside a session that each test enters
 * through ENTER_SESSION. The test is skipped when the process cannot host such a session. The
 * load, save and remove helpers turn the store's callbacks into return values by waiting up to 30
 * s. The pairing is kept as a single keyring item holding a JSON array, one object per purifier.
 * The tests read and plant that item directly through the session.
 */
#include "app/coordinator/pairing/keyring_pairing_store.h"
#include "tests/app/controller/in_process_session.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace nimbral {
namespace {

using test::AppSession;

// The service and key that the tests use to find the store's one item in the keyring.
const QString kService = QStringLiteral("local.quillbeam.devices");
const QString kKey = QStringLiteral("paired-purifiers");

// A purifier without cloud credentials, so `cloud` stays empty and is left out of the stored JSON.
PairedDevice localOnly() {
    return PairedDevice(QStringLiteral("AB1-EU-KAA0001A"), QStringLiteral("Bedroom"),
                        QStringLiteral("438"), QStringLiteral("local-secret-1"));
}

PairedDevice withCloud() {
    PairedDevice device(QStringLiteral("AB2-EU-KAA0002A"), QStringLiteral("Hall & Stairs"),
                        QStringLiteral("438K"), QStringLiteral("local-secret-2"));
    CloudCredentials cloud;
    cloud.Endpoint = QStringLiteral("abc123-ats.iot.eu-west-1.amazonaws.com");
    cloud.IoTCredentials = {QStringLiteral("client-1"), QStringLiteral("authorizer"),
                            QStringLiteral("token-key"), QStringLiteral("signature"),
                            QStringLiteral("token-value")};
    device.cloud = cloud;
    return device;
}

// Also checks that the callback never runs inside the load call itself. If no answer comes, it
// returns an empty PairingLoad and the wait has already been recorded as a failure.
PairingLoad load(PairingStore& store) {
    std::optional<PairingLoad> result;
    bool called = false;
    store.load([&](PairingLoad load) {
        called = true;
        result = std::move(load);
    });
    // `called` is read right after store.load returns, so an answer given inside the call fails
    // here.
    EXPECT_FALSE(called) << "the result must come on a later turn";
    EXPECT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 30000));
    return result.value_or(PairingLoad{});
}

std::optional<PairingError> save(PairingStore& store, const QList<PairedDevice>& devices) {
    // The outer optional records whether any answer came. The inner one is the store's error, or
    // nothing when it succeeds.
    std::optional<std::optional<PairingError>> result;
    store.save(devices, [&](std::optional<PairingError> error) { result = error; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 30000));
    // If no answer comes, it returns code -1, so the test's check for no error fails instead of
    // passing silently.
    return result.value_or(PairingError{-1, QStringLiteral("no answer")});
}

std::optional<PairingError> remove(PairingStore& store) {
    std::optional<std::optional<PairingError>> result;
    store.remove([&](std::optional<PairingError> error) { result = error; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 30000));
    return result.value_or(PairingError{-1, QStringLiteral("no answer")});
}

// Skips the test when enterProcessSession returns null. It must come first in a test body, since
// GTEST_SKIP returns from the test.
#define ENTER_SESSION(session, ...)                                                                \
    std::unique_ptr<AppSession> session = test::enterProcessSession(__VA_ARGS__);                  \
    if (!session) {                                                                                \
        GTEST_SKIP() << "needs a process of its own (ctest runs each test alone)";                 \
    }                                                                                              \
    ASSERT_TRUE(session->ready())

TEST(KeyringPairingStorePeerTest, KeepsOneItemThatRoundTripsThePairing) {
    ENTER_SESSION(session);
    KeyringPairingStore store;

    // Nothing stored yet is an empty pairing, not an error; deleting nothing succeeds.
    PairingLoad first = load(store);
    EXPECT_FALSE(first.error.has_value());
    ASSERT_TRUE(first.devices.has_value());
    EXPECT_TRUE(first.devices->isEmpty());
    // Removing an item that was never stored counts as success.
    EXPECT_FALSE(remove(store).has_value());

    // Two saves update the one item.
    EXPECT_FALSE(save(store, {localOnly()}).has_value());
    // The second save replaces the first. The session then still holds exactly one secret.
    EXPECT_FALSE(save(store, {localOnly(), withCloud()}).has_value());
    QStringList secrets = session->keyringSecrets(kService, kKey);
    ASSERT_EQ(secrets.size(), 1);
    QJsonArray stored = QJsonDocument::fromJson(secrets[0].toUtf8()).array();
    ASSERT_EQ(stored.size(), 2);
    // A purifier paired without remote access is stored without a cloud key.
    EXPECT_FALSE(stored[0].toObject().contains(QStringLiteral("cloud")));
    EXPECT_TRUE(stored[1].toObject().contains(QStringLiteral("cloud")));
    EXPECT_EQ(stored[0].toObject().value(QStringLiteral("password")).toString(),
              QStringLiteral("local-secret-1"));

    PairingLoad second = load(store);
    ASSERT_TRUE(second.devices.has_value());
    // Loading gives back both purifiers equal to what was saved, cloud credentials included.
    EXPECT_EQ(*second.devices, (QList<PairedDevice>{localOnly(), withCloud()}));
    EXPECT_FALSE(second.devices->at(0).cloud.has_value());

    // An empty pairing is stored as an empty list, not deleted.
    EXPECT_FALSE(save(store, {}).has_value());
    // Saving no purifiers writes the text "[]" and keeps the item.
    EXPECT_EQ(session->keyringSecrets(kService, kKey), QStringList{QStringLiteral("[]")});
    PairingLoad empty = load(store);
    ASSERT_TRUE(empty.devices.has_value());
    EXPECT_TRUE(empty.devices->isEmpty());

    EXPECT_FALSE(remove(store).has_value());
    EXPECT_TRUE(session->keyringSecrets(kService, kKey).isEmpty());
    // Removing twice succeeds both times.
    EXPECT_FALSE(remove(store).has_value());
}

TEST(KeyringPairingStorePeerTest, ACorruptItemIsReportedAndLeftAsItIs) {
    ENTER_SESSION(session);
    // A JSON array with no closing bracket, so it cannot be parsed.
    const QString corrupt = QStringLiteral("[{\"serial\":\"AB1\",\"name\":\"x\"}");
    ASSERT_TRUE(session->plantKeyringText(kService, kKey, corrupt));
    KeyringPairingStore store;
    PairingLoad result = load(store);
    EXPECT_FALSE(result.devices.has_value());
    ASSERT_TRUE(result.error.has_value());
    EXPECT_EQ(
        result.error->message,
        QStringLiteral("Saved pairing could not be read. Sign in to pair your purifiers again."));
    // A failed load leaves the unreadable item in place.
    EXPECT_EQ(session->keyringSecrets(kService, kKey), QStringList{corrupt});

    // A list of the wrong shape is no pairing either.
    ASSERT_TRUE(session->plantKeyringText(kService, kKey, QStringLiteral("{\"serial\":\"AB1\"}")));
    result = load(store);
    ASSERT_TRUE(result.error.has_value());
    // Code 0 marks unreadable content. Keyring failures carry a nonzero code.
    EXPECT_EQ(result.error->code, 0);
}

TEST(KeyringPairingStorePeerTest, ALockedCollectionIsAnErrorNeverNothingPaired) {
    ENTER_SESSION(
        session, AppSession::Options{.keyring = true, .keyringPassword = QStringLiteral("s3cret")});
    KeyringPairingStore store;
    // A save first, so the item exists before the collection is locked.
    ASSERT_FALSE(save(store, {localOnly()}).has_value());
    ASSERT_TRUE(session->lockKeyring());
    PairingLoad result = load(store);
    EXPECT_FALSE(result.devices.has_value());
    ASSERT_TRUE(result.error.has_value());
    EXPECT_NE(result.error->code, 0);
    // The message includes the keyring's own nonzero code.
    EXPECT_EQ(result.error->message,
              QStringLiteral("Keyring access failed (%1). Unlock your login keyring and try again.")
                  .arg(result.error->code));
}

// With no secret service at all, both load and save fail with a nonzero code.
TEST(KeyringPairingStorePeerTest, NoSecretServiceGivesTheKeyringSentence) {
    ENTER_SESSION(session, AppSession::Options{.keyring = false, .keyringPassword = {}});
    KeyringPairingStore store;
    PairingLoad result = load(store);
    EXPECT_FALSE(result.devices.has_value());
    ASSERT_TRUE(result.error.has_value());
    EXPECT_NE(result.error->code, 0);
    EXPECT_TRUE(result.error->message.startsWith(QStringLiteral("Keyring access failed (")));
    std::optional<PairingError> saved = save(store, {localOnly()});
    ASSERT_TRUE(saved.has_value());
    EXPECT_NE(saved->code, 0);
}

} // namespace
} // namespace nimbral
