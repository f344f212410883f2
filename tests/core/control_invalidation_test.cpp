/*
 * Checks ControlInvalidation, which reports the control kinds whose shown value has changed since
 * the last call. The first call reports every kind. After that, a change in the set of purifiers
 * or a rename reports every kind, and a value change reports only the kinds it affects. Readings
 * are compared as normalized numbers, so text that differs only in form counts as no change. The
 * installed fake clock fixes wall time, so snapshot ages are exact and staleness cases are
 * repeatable.
 */
#include "tests/support/fake_clock.h"
#include "tests/support/german_locale.h"

#include "core/tracking/control_invalidation.h"

#include <gtest/gtest.h>

namespace nimbral {
namespace {

// Listed in sorted order, the order changedKinds returns.
const QStringList kAll{QStringLiteral("nimbral.auto"), QStringLiteral("nimbral.humidity"),
                       QStringLiteral("nimbral.pm25"), QStringLiteral("nimbral.power")};

class ControlInvalidationTest : public ::testing::Test {
protected:
    // A connected purifier whose state and sensors were reported 5 s before the fake wall time. It
    // has fpwr ON, auto OFF, p25r "0012" and hact "0041".
    DeviceSnapshot purifier(const QString& id, const QString& name = QStringLiteral("Office")) {
        DeviceSnapshot snapshot(id, name);
        const double now = fake.clock.wallNow();
        snapshot.connected = true;
        snapshot.stateAt = now - 5.0;
        snapshot.sensorsAt = now - 5.0;
        snapshot.state = {{QStringLiteral("fpwr"), QStringLiteral("ON")},
                          {QStringLiteral("auto"), QStringLiteral("OFF")}};
        snapshot.sensors = {{QStringLiteral("p25r"), QStringLiteral("0012")},
                            {QStringLiteral("hact"), QStringLiteral("0041")}};
        return snapshot;
    }

    test::InstalledFakeClock fake;
    ControlInvalidation tracker;
};

TEST_F(ControlInvalidationTest, FirstCallReportsEveryKindThenNothingUntilAValueChanges) {
    // Even with no purifiers the first call reports every kind. A repeat of the same input then
    // reports none.
    EXPECT_EQ(tracker.changedKinds({}), kAll);
    EXPECT_EQ(tracker.changedKinds({}), QStringList{});

    const DeviceSnapshot a = purifier(QStringLiteral("A"));
    const DeviceSnapshot b = purifier(QStringLiteral("B"));
    EXPECT_EQ(tracker.changedKinds({a, b}), kAll); // a purifier appeared
    // Only the set of purifiers matters, not their order.
    EXPECT_EQ(tracker.changedKinds({b, a}), QStringList{});
    EXPECT_EQ(tracker.changedKinds({a}), kAll); // one went away
}

// Each case primes a fresh tracker with base, so the second call sees only the one difference the
// case makes.
TEST_F(ControlInvalidationTest, EachChangeReloadsOnlyTheKindsItShows) {
    const DeviceSnapshot base = purifier(QStringLiteral("A"));
    const auto with = [&](auto change) {
        DeviceSnapshot changed = base;
        change(changed);
        return changed;
    };
    // "0012" and "12.0" both read as 12, so no kind changes. Ageing the state from 5 s to 95 s
    // changes every kind, while ageing the sensors changes only the humidity and PM2.5 kinds.
    const struct {
        const char* what;
        DeviceSnapshot snapshot;
        QStringList expected;
    } cases[] = {
        {"power on to off",
         with([](DeviceSnapshot& s) { s.state[QStringLiteral("fpwr")] = QStringLiteral("OFF"); }),
         {QStringLiteral("nimbral.power")}},
        {"same PM2.5 in another text",
         with(
             [](DeviceSnapshot& s) { s.sensors[QStringLiteral("p25r")] = QStringLiteral("12.0"); }),
         {}},
        {"PM2.5 12 to 13",
         with([](DeviceSnapshot& s) { s.sensors[QStringLiteral("p25r")] = QStringLiteral("13"); }),
         {QStringLiteral("nimbral.pm25")}},
        {"renamed", with([](DeviceSnapshot& s) { s.name = QStringLiteral("Hall"); }), kAll},
        {"state gone stale", with([](DeviceSnapshot& s) { s.stateAt = *s.stateAt - 90.0; }), kAll},
        {"sensors gone stale",
         with([](DeviceSnapshot& s) { s.sensorsAt = *s.sensorsAt - 90.0; }),
         {QStringLiteral("nimbral.humidity"), QStringLiteral("nimbral.pm25")}},
    };
    for (const auto& c : cases) {
        ControlInvalidation fresh;
        fresh.changedKinds({base});
        EXPECT_EQ(fresh.changedKinds({c.snapshot}), c.expected) << c.what;
    }
}

// Readings are the number's shortest text with six significant digits: "0041" gives 41 and 1234567
// gives 1.23457e+06. Negative, infinite, NaN, non-numeric, space-prefixed and empty texts give no
// reading.
TEST_F(ControlInvalidationTest, ReadingsShowWhatTheControlsWouldShow) {
    const double now = fake.clock.wallNow();
    DeviceSnapshot s = purifier(QStringLiteral("A"));
    const auto humidity = [&](const char* text) {
        s.sensors[QStringLiteral("hact")] = QString::fromLatin1(text);
        return ControlInvalidation::valueOf(s, QStringLiteral("nimbral.humidity"), now).reading;
    };
    EXPECT_EQ(humidity("0041"), QStringLiteral("41"));
    EXPECT_EQ(humidity("35.50"), QStringLiteral("35.5"));
    EXPECT_EQ(humidity("1234567"), QStringLiteral("1.23457e+06"));
    for (const char* unusable : {"-1", "inf", "nan", "OFF", " 41", ""}) {
        EXPECT_EQ(humidity(unusable), std::nullopt) << unusable;
    }

    // "p25r" first; an unparsable one falls through to "pm25".
    s.sensors[QStringLiteral("p25r")] = QStringLiteral("INIT");
    s.sensors[QStringLiteral("pm25")] = QStringLiteral("0009");
    EXPECT_EQ(ControlInvalidation::valueOf(s, QStringLiteral("nimbral.pm25"), now).reading,
              QStringLiteral("9"));

    // Switch readings do not depend on staleness; availability needs both switches.
    s.stateAt = now - 200.0;
    s.state[QStringLiteral("auto")] = QStringLiteral("ON");
    const auto autoValue = ControlInvalidation::valueOf(s, QStringLiteral("nimbral.auto"), now);
    EXPECT_EQ(autoValue.reading, QStringLiteral("true"));
    // The reading survives the 200 s old state, but the control is not available.
    EXPECT_FALSE(autoValue.available);
    s.stateAt = now;
    // With fpwr gone, power has neither a reading nor availability, even though the state is
    // fresh.
    s.state.remove(QStringLiteral("fpwr"));
    const auto power = ControlInvalidation::valueOf(s, QStringLiteral("nimbral.power"), now);
    EXPECT_EQ(power.reading, std::nullopt);
    EXPECT_FALSE(power.available);
}

// A locale whose decimal separator is a comma must not change how "35.5" is parsed.
TEST_F(ControlInvalidationTest, NumbersIgnoreTheProcessLocale) {
    test::GermanLocale german;
    // Fails outright instead of passing vacuously when the locale cannot be activated.
    ASSERT_TRUE(german.active()) << "de_DE.UTF-8 is not generated; run scripts/setup";
    DeviceSnapshot s = purifier(QStringLiteral("A"));
    s.sensors[QStringLiteral("hact")] = QStringLiteral("35.5");
    EXPECT_EQ(
        ControlInvalidation::valueOf(s, QStringLiteral("nimbral.humidity"), fake.clock.wallNow())
            .reading,
        QStringLiteral("35.5"));
}

} // namespace
} // namespace nimbral
