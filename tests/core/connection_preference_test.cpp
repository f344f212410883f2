/*
 * Checks when a connection goes through the cloud, the exact text forms of each preference, and
 * the 30-second window that times local connection attempts.
 */
#include "core/model/connection_preference.h"
#include "core/util/json_fields.h"

#include <gtest/gtest.h>

namespace nimbral {
namespace {

// Rules the table encodes: local never uses the cloud. Cloud uses it whenever the cloud is
// available. Automatic uses it only when the cloud is available and local is either unavailable or
// has failed. With no cloud, every preference gets false.
TEST(ConnectionPreference, UsesCloudTable) {
    using P = ConnectionPreference;
    struct Case {
        P preference;
        bool localAvailable;
        bool cloudAvailable;
        bool localFailed;
        bool expected;
    };
    const Case cases[] = {
        {P::local, true, true, false, false},      {P::local, true, true, true, false},
        {P::local, false, true, false, false},     {P::cloud, true, true, false, true},
        {P::cloud, true, true, true, true},        {P::cloud, false, true, false, true},
        {P::automatic, true, true, false, false},  {P::automatic, true, true, true, true},
        {P::automatic, false, true, false, true},  {P::cloud, false, false, false, false},
        {P::automatic, false, false, true, false}, {P::automatic, true, false, true, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(usesCloud(c.preference, c.localAvailable, c.cloudAvailable, c.localFailed),
                  c.expected)
            << rawValue(c.preference).toStdString() << " local=" << c.localAvailable
            << " cloud=" << c.cloudAvailable << " failed=" << c.localFailed;
    }
}

TEST(ConnectionPreference, Texts) {
    const char* names[] = {"local", "cloud", "automatic"};
    // The names array must follow the order of kAllConnectionPreferences. Each value also
    // round-trips through its JSON form.
    for (size_t i = 0; i < kAllConnectionPreferences.size(); ++i) {
        const ConnectionPreference p = kAllConnectionPreferences[i];
        EXPECT_EQ(rawValue(p), QString::fromLatin1(names[i]));
        EXPECT_EQ(connectionPreferenceFromJson(toJson(p), QStringLiteral("p")), p);
    }
    // Raw values match exactly, so capitalized or upper-case text is rejected.
    EXPECT_FALSE(connectionPreferenceFromRawValue(QStringLiteral("Automatic")));
    EXPECT_THROW(
        connectionPreferenceFromJson(QJsonValue(QStringLiteral("LOCAL")), QStringLiteral("p")),
        JsonDecodeError);
}

TEST(ConnectionAttemptWindow, KeepsTheFirstStartAndExpiresAtThirtySeconds) {
    ConnectionAttemptWindow window;
    // A window that never began never expires.
    EXPECT_FALSE(window.expired(1000.0));
    window.begin(100.0);
    // A second begin keeps the first start time.
    window.begin(120.0);
    EXPECT_EQ(window.startedAt, 100.0);
    EXPECT_FALSE(window.expired(129.9));
    // Expiry is inclusive: 30 s after 100.0 counts, 29.9 s does not, and a time before the start
    // never does.
    EXPECT_TRUE(window.expired(130.0));
    EXPECT_FALSE(window.expired(50.0));
    // recovered clears the start, so the next begin sets a fresh one.
    window.recovered();
    EXPECT_FALSE(window.expired(1e9));
    window.begin(500.0);
    EXPECT_FALSE(window.expired(529.0));
    EXPECT_TRUE(window.expired(530.0));
}

} // namespace
} // namespace nimbral
