/*
 * Tests Discovery against a FakeServiceBrowser. The test calls resolve, remove and cannotSearch on
 * the fake, and that is how nearby, changed and problem are driven. Entries in nearby are keyed by
 * serial. parseName decides which announced names count, and resolutions with a bad port or no
 * host are dropped without any report. The fake's Calls record the type and domain searched and
 * how often stop ran.
 */
#include "app/coordinator/discovery/discovery.h"

#include "tests/support/fake_service_browser.h"

#include <gtest/gtest.h>

#include <optional>

namespace nimbral {
namespace {

using test::FakeServiceBrowser;

class DiscoveryTest : public ::testing::Test {
protected:
    // Keeps a raw pointer to the fake before Discovery takes ownership, so tests can drive it.
    // Both callbacks are set before start.
    DiscoveryTest() {
        auto fake = std::make_unique<FakeServiceBrowser>(calls);
        browser = fake.get();
        discovery = std::make_unique<Discovery>(std::move(fake));
        discovery->changed = [this] {
            ++changes;
        };
        discovery->problem = [this](const QString& text) {
            problems.append(text);
        };
        discovery->start();
    }

    FakeServiceBrowser::Calls calls;
    FakeServiceBrowser* browser = nullptr;
    std::unique_ptr<Discovery> discovery;
    int changes = 0;
    QStringList problems;
};

TEST(DiscoveryName, SplitsProductAndSerialAtTheFirstUnderscoreAfterTheProduct) {
    struct Case {
        const char* name;
        std::optional<std::pair<const char*, const char*>> parts;
    };
    // Leading underscores are skipped and the name is split at the first underscore after the
    // product. An empty product or empty serial gives nullopt; "_438" has no underscore after its
    // product.
    const Case cases[] = {
        {"438K_AB1-EU-12345", std::pair{"438K", "AB1-EU-12345"}},
        {"__438K_AB_1", std::pair{"438K", "AB_1"}},
        {"438_x_", std::pair{"438", "x_"}},
        {"999X_B", std::pair{"999X", "B"}}, // the rule does not judge the product
        {"438", std::nullopt},
        {"438_", std::nullopt},
        {"___", std::nullopt},
        {"", std::nullopt},
        {"_438", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<Discovery::Name> name = Discovery::parseName(c.name);
        ASSERT_EQ(name.has_value(), c.parts.has_value());
        if (name) {
            EXPECT_EQ(name->product, QString::fromLatin1(c.parts->first));
            EXPECT_EQ(name->serial, QString::fromLatin1(c.parts->second));
        }
    }
}

TEST_F(DiscoveryTest, KeepsOnlyPurifiersResolvedToAnAddressOnTheMqttPort) {
    EXPECT_EQ(calls.type, QStringLiteral("_dyson_mqtt._tcp"));
    EXPECT_EQ(calls.domain, QStringLiteral("local"));

    // Names, ports and hosts that never enter `nearby` and report nothing.
    browser->resolve("438", "10.0.0.1");
    browser->resolve("438_", "10.0.0.1");
    browser->resolve("___", "10.0.0.1");
    browser->resolve("438K_A", "10.0.0.1", 1884);
    browser->resolve("438K_A", "10.0.0.1", 0);
    browser->resolve("438K_A", "");
    EXPECT_TRUE(discovery->nearby().isEmpty());
    EXPECT_EQ(changes, 0);

    // The two leading underscores are dropped from the name, and the IPv6 host with its scope is
    // kept verbatim.
    browser->resolve("__438K_AB_1", "fe80::1%eth0");
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(discovery->nearby().value("AB_1"), (NearbyDevice{"AB_1", "438K", "fe80::1%eth0"}));

    // A new address replaces the entry.
    browser->resolve("__438K_AB_1", "10.0.0.5");
    EXPECT_EQ(discovery->nearby().value("AB_1").host, QStringLiteral("10.0.0.5"));
    EXPECT_EQ(discovery->nearby().size(), 1);
}

TEST_F(DiscoveryTest, OneSerialUnderTwoNamesTakesTheLastAnswerAndGoesWithEitherRemoval) {
    // Both names map to serial S, so the later answer replaces the entry, and removing either name
    // drops it.
    browser->resolve("438K_S", "10.0.0.1");
    browser->resolve("438E_S", "10.0.0.2");
    EXPECT_EQ(discovery->nearby().value("S"), (NearbyDevice{"S", "438E", "10.0.0.2"}));
    browser->remove("438K_S");
    EXPECT_TRUE(discovery->nearby().isEmpty());

    // Removing a name the rule refuses still reports a change; nothing else moves.
    browser->resolve("438K_T", "10.0.0.3");
    const int before = changes;
    // "garbage" matches nothing, yet a change is still reported.
    browser->remove("garbage");
    EXPECT_EQ(changes, before + 1);
    EXPECT_EQ(discovery->nearby().size(), 1);
}

TEST_F(DiscoveryTest, ReportsEachSearchProblemAndKeepsWhatItFound) {
    browser->resolve("438K_S", "10.0.0.1");
    // Every search failure is reported, even when it repeats, and nearby keeps what it already
    // had.
    browser->cannotSearch();
    browser->cannotSearch();
    EXPECT_EQ(problems,
              QStringList(2, QStringLiteral("Network discovery is unavailable. Make sure the "
                                            "Avahi service (avahi-daemon) is running.")));
    EXPECT_EQ(discovery->nearby().size(), 1);

    // After stop nothing arrives and `nearby` stays readable.
    discovery->stop();
    browser->resolve("438K_T", "10.0.0.2");
    EXPECT_EQ(discovery->nearby().size(), 1);
    EXPECT_EQ(calls.stops, 1);
}

} // namespace
} // namespace nimbral
