/*
 * Tests NimbralUpdates against a FakeAccountService that answers the feed request over HTTPS with
 * scripted responses, checking each result's kind, release page and message. options points the
 * feed at the service, sets the current version to 1.2.0, trusts the service's certificate
 * authorities unless asked not to, and keeps settings in a scratch file. checkOnce starts a check
 * and waits for its asynchronous callback. The automatic-check test drives time with a FakeClock
 * and a ManualScheduler, and reuses one settings file across two NimbralUpdates objects to see the
 * setting persist.
 */
#include "app/coordinator/updates/nimbral_updates.h"

#include "tests/support/account_service/account_service_script.h"
#include "tests/support/account_service/fake_account_service.h"
#include "tests/support/dbus_mock.h"
#include "tests/support/fake_clock.h"
#include "tests/support/manual_scheduler.h"
#include "tests/support/qt_printers.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/wait_until.h"

#include <QSettings>

#include <gtest/gtest.h>

#include <optional>

namespace nimbral {
namespace {

using test::FakeAccountService;
using test::ScriptedAnswer;
using test::waitUntil;
using Kind = UpdateCheck::Kind;

// The feed URL in options and every scripted answer use this one path, so each check reaches the
// scripted answer.
const QString kFeedPath = QStringLiteral("/nimbral/feed.json");

ScriptedAnswer answer(const QByteArray& body, int status = 200) {
    return test::account_service::jsonAnswer(body, status);
}

// A feed text of exactly `size` bytes: valid JSON padded with trailing spaces.
QByteArray paddedFeed(qsizetype size) {
    // The JSON comes first and spaces fill the rest, so paddedFeed(65'536) yields a valid feed of
    // exactly 65536 bytes for the size limit cases.
    QByteArray feed = R"({"version":"1.4.0","url":"https://example.org/nimbral/1.4.0"})";
    feed.append(QByteArray(size - feed.size(), ' '));
    return feed;
}

class NimbralUpdatesPeerTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(service.start()) << service.error().toStdString(); }

    NimbralUpdates::Options options(bool trusted = true) const {
        NimbralUpdates::Options options;
        // The feed is served over HTTPS from the fake service's host.
        options.feed = QUrl(QStringLiteral("https://") + service.host() + kFeedPath);
        options.currentVersion = QStringLiteral("1.2.0");
        if (trusted) {
            // Without these certificates, options(false) makes the service's certificate
            // untrusted, which the TLS failure test relies on.
            options.https.caCertificates = service.caCertificates();
        }
        // Settings live in the test's scratch folder, so an object created later in the same test
        // reads what an earlier one saved.
        options.settingsFile = scratch.file(QStringLiteral("settings.ini"));
        return options;
    }

    static UpdateCheck checkOnce(NimbralUpdates& updates) {
        std::optional<UpdateCheck> result;
        updates.check([&](UpdateCheck check) { result = check; });
        // result is still empty right after check returns, which confirms the callback never runs
        // synchronously.
        EXPECT_FALSE(result) << "never answers from inside the call";
        EXPECT_TRUE(waitUntil([&] { return result.has_value(); }, 60));
        // A check that never answers within the limit yields a default UpdateCheck, and the failed
        // wait has already been recorded.
        return result.value_or(UpdateCheck{});
    }

    test::ScratchDir scratch;
    test::ScratchDir serviceFolder;
    FakeAccountService service{serviceFolder.path()};
};

TEST_F(NimbralUpdatesPeerTest, OnlyAWellFormedNewerReleaseOffersItsHttpsPage) {
    struct Case {
        const char* name;
        ScriptedAnswer answer;
        Kind kind;
        const char* text;
    };
    // The 302 carries a Location, so the only reason for its failure is that the redirect is not
    // followed.
    ScriptedAnswer moved = answer("", 302);
    moved.headers.append({QStringLiteral("Location"), QStringLiteral("https://example.org/feed")});
    // Versions compare part by part as numbers: "1.2" equals 1.2.0, 1.10.0 is newer than 1.2.0,
    // and a fourth part counts. A suffix, a JSON number, an over-long part, an http page, a page
    // with no host, a body one byte over 64 KiB, a redirect and a 500 all fail.
    const QList<Case> cases{
        {"newer", answer(R"({"version":"1.4.0","url":"https://example.org/nimbral/1.4.0"})"),
         Kind::newer, "Nimbral 1.4.0 is available. You have 1.2.0."},
        {"newer by a fourth number", answer(R"({"version":"1.2.0.1","url":"https://e.org/r"})"),
         Kind::newer, "Nimbral 1.2.0.1 is available. You have 1.2.0."},
        {"same", answer(R"({"version":"1.2","url":"https://example.org/r"})"), Kind::upToDate,
         "Nimbral 1.2.0 is up to date."},
        {"1.10 is newer than 1.2", answer(R"({"version":"1.10.0","url":"https://example.org/r"})"),
         Kind::newer, "Nimbral 1.10.0 is available. You have 1.2.0."},
        {"older", answer(R"({"version":"0.9.12","url":"https://example.org/r"})"), Kind::upToDate,
         "Nimbral 1.2.0 is up to date."},
        {"not JSON", answer("<html>maintenance</html>"), Kind::failed, nullptr},
        {"version not a version", answer(R"({"version":"1.4.0-beta","url":"https://e.org/r"})"),
         Kind::failed, nullptr},
        {"version a number", answer(R"({"version":1.4,"url":"https://e.org/r"})"), Kind::failed,
         nullptr},
        {"version too long to compare",
         answer(R"({"version":"1.99999999999","url":"https://e.org/r"})"), Kind::failed, nullptr},
        {"http page", answer(R"({"version":"1.4.0","url":"http://example.org/nimbral"})"),
         Kind::failed, nullptr},
        {"page without host", answer(R"({"version":"1.4.0","url":"https:///nimbral"})"),
         Kind::failed, nullptr},
        {"64 KiB feed", answer(paddedFeed(65'536)), Kind::newer,
         "Nimbral 1.4.0 is available. You have 1.2.0."},
        {"one byte over 64 KiB", answer(paddedFeed(65'537)), Kind::failed, nullptr},
        {"redirect not followed", moved, Kind::failed, nullptr},
        {"server error", answer(R"({"version":"1.4.0","url":"https://e.org/r"})", 500),
         Kind::failed, nullptr},
    };
    NimbralUpdates updates(options());
    EXPECT_TRUE(updates.hasFeed());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        service.script(QStringLiteral("GET"), kFeedPath, c.answer);
        const UpdateCheck result = checkOnce(updates);
        EXPECT_EQ(result.kind, c.kind);
        // Only a newer release carries a release page, and every other kind leaves it empty.
        EXPECT_EQ(result.releasePage.isEmpty(), c.kind != Kind::newer);
        if (c.kind == Kind::newer) {
            EXPECT_EQ(result.releasePage.scheme(), QStringLiteral("https"));
        }
        // Every failed case is expected to show the same message, so c.text is null for those
        // rows.
        EXPECT_EQ(result.text(updates.currentVersion()),
                  c.text ? QString::fromUtf8(c.text)
                         : QStringLiteral("Could not check for updates. Check your internet "
                                          "connection and try again."));
    }
    // One request per case shows that no check retried and that the redirect was never followed.
    EXPECT_EQ(service.requests().size(), cases.size());
}

TEST_F(NimbralUpdatesPeerTest, AServerOutsideTheTrustedAuthoritiesIsAFailedCheck) {
    service.script(QStringLiteral("GET"), kFeedPath,
                   answer(R"({"version":"9.0.0","url":"https://example.org/r"})"));
    NimbralUpdates updates(options(false));
    EXPECT_EQ(checkOnce(updates).kind, Kind::failed);
    // One TLS failure and no recorded request show that the handshake was refused before any
    // request reached the service.
    EXPECT_TRUE(waitUntil([&] { return service.tlsFailures() == 1; }));
    EXPECT_TRUE(service.requests().isEmpty());
}

TEST_F(NimbralUpdatesPeerTest, WithoutAFeedThePackageManagerIsNamedAndNothingIsFetched) {
    // Both an empty URL and a plain http URL count as having no feed.
    for (const char* feed : {"", "http://example.org/feed.json"}) {
        SCOPED_TRACE(feed);
        NimbralUpdates::Options noFeed = options();
        noFeed.feed = QUrl(QString::fromUtf8(feed));
        NimbralUpdates updates(noFeed);
        EXPECT_FALSE(updates.hasFeed());
        const UpdateCheck result = checkOnce(updates);
        EXPECT_EQ(result.kind, Kind::noFeed);
        EXPECT_EQ(
            result.text(QStringLiteral("1.2.0")),
            QString::fromUtf8("This copy of Nimbral is updated by your system’s package manager."));
        // Without a feed the setting stays off and is not written to the settings file.
        updates.setAutomaticChecks(true);
        EXPECT_FALSE(updates.automaticChecks()) << "automatic checks need a feed";
        EXPECT_FALSE(QSettings(noFeed.settingsFile, QSettings::IniFormat)
                         .contains(QStringLiteral("automaticUpdateChecks")));
    }
    EXPECT_TRUE(service.requests().isEmpty());
}

TEST_F(NimbralUpdatesPeerTest, AutomaticChecksOfferANewerVersionOncePerRun) {
    test::FakeClock clock;
    test::ManualScheduler scheduler(clock);
    // The first automatic check gets the current version and the second gets 1.4.0.
    service.script(QStringLiteral("GET"), kFeedPath,
                   {answer(R"({"version":"1.2.0","url":"https://example.org/r"})"),
                    answer(R"({"version":"1.4.0","url":"https://example.org/r"})")});
    auto updates = std::make_unique<NimbralUpdates>(options(), scheduler);
    QList<QString> offers;
    updates->onNewerVersion = [&](const UpdateCheck& check) {
        offers << check.version;
    };
    EXPECT_FALSE(updates->automaticChecks()) << "off by default";
    // With checks off by default, start schedules nothing, so two full intervals pass without a
    // request.
    updates->start();
    scheduler.advance(2 * NimbralUpdates::kAutomaticInterval);
    EXPECT_TRUE(service.requests().isEmpty());

    // Enabling checks makes one due at once, and runDue runs it.
    updates->setAutomaticChecks(true);
    scheduler.runDue();
    ASSERT_TRUE(waitUntil([&] { return service.requests().size() == 1; }));
    // The wait on false serves as a 0.3 pause, giving a late offer time to arrive before asserting
    // there is none.
    waitUntil([] { return false; }, 0.3);
    EXPECT_TRUE(offers.isEmpty()) << "the same version shows no dialog";

    // The next check is due exactly one interval after the first: one tick short sends nothing,
    // and the final tick sends the second request.
    scheduler.advance(NimbralUpdates::kAutomaticInterval - 1);
    EXPECT_EQ(service.requests().size(), 1);
    scheduler.advance(1);
    ASSERT_TRUE(waitUntil([&] { return offers.size() == 1; }));
    EXPECT_EQ(offers, QList<QString>{QStringLiteral("1.4.0")});
    // A third check runs, but a newer version is offered only once in the same run.
    scheduler.advance(NimbralUpdates::kAutomaticInterval);
    ASSERT_TRUE(waitUntil([&] { return service.requests().size() == 3; }));
    waitUntil([] { return false; }, 0.3);
    EXPECT_EQ(offers.size(), 1) << "once per run";

    // The choice is kept: the next run checks at start-up.
    updates = std::make_unique<NimbralUpdates>(options(), scheduler);
    EXPECT_TRUE(updates->automaticChecks());
    updates->onNewerVersion = [&](const UpdateCheck& check) {
        offers << check.version;
    };
    updates->start();
    // In the new run the check at start-up offers again, bringing the total to two.
    scheduler.runDue();
    ASSERT_TRUE(waitUntil([&] { return offers.size() == 2; }));

    // Turning checks off cancels the pending one: three more intervals send nothing and the
    // scheduler is left empty.
    updates->setAutomaticChecks(false);
    scheduler.advance(3 * NimbralUpdates::kAutomaticInterval);
    waitUntil([] { return false; }, 0.3);
    EXPECT_EQ(service.requests().size(), 4);
    EXPECT_EQ(scheduler.scheduledCount(), 0u);
}

} // namespace
} // namespace nimbral
