/*
 * Checks ControlPreset, which captures a purifier's current switches as a titled list of control
 * requests. capture refuses snapshots that are disconnected, stale, switched off or missing
 * required keys. It trims and length-checks the title and assigns a new id each time. valid()
 * enforces the request rules separately, summary() and describe() turn requests into readable
 * text, and fromJson decodes types only, so a decoded preset can still be invalid. Every fixture's
 * ages are measured against the fixed kNow.
 */
#include "core/presets/control_preset.h"
#include "tests/support/test_now.h"
#include "tests/support/fake_clock.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <functional>

namespace nimbral {
namespace {

using test::kNow;

class ControlPresetCapture : public ::testing::Test {
protected:
    // A connected purifier, switched on, in manual mode at speed 4, reported 10 s ago.
    static DeviceSnapshot freshSnapshot() {
        DeviceSnapshot snapshot(QStringLiteral("NN2-EU-HKA0001A"), QStringLiteral("Bedroom"));
        snapshot.connected = true;
        snapshot.stateAt = kNow - 10.0;
        snapshot.state = {{QStringLiteral("fpwr"), QStringLiteral("ON")},
                          {QStringLiteral("auto"), QStringLiteral("OFF")},
                          {QStringLiteral("fnsp"), QStringLiteral("0004")},
                          {QStringLiteral("nmod"), QStringLiteral("ON")},
                          {QStringLiteral("oson"), QStringLiteral("OFF")}};
        return snapshot;
    }

    // Collapses a refused capture to nullopt, so the state table can compare either the refusal or
    // the summary text.
    static std::optional<QString> summaryOf(const DeviceSnapshot& snapshot) {
        const std::optional<ControlPreset> preset =
            ControlPreset::capture(QStringLiteral("Evening"), snapshot);
        if (!preset) {
            return std::nullopt;
        }
        return preset->summary();
    }

    // Installed at kNow, so each stateAt offset in the fixtures is the snapshot's exact age.
    test::InstalledFakeClock clock_{kNow};
};

TEST_F(ControlPresetCapture, TakesPowerModeNightAndOscillationInThatOrder) {
    const DeviceSnapshot snapshot = freshSnapshot();
    const std::optional<ControlPreset> preset =
        ControlPreset::capture(QStringLiteral("Evening"), snapshot);
    ASSERT_TRUE(preset.has_value());
    EXPECT_EQ(preset->deviceID, snapshot.id);
    EXPECT_EQ(preset->title, QStringLiteral("Evening"));
    // "0004" is read as speed 4 and nmod "ON" as night on. The parts follow request order, joined
    // by a middle dot.
    EXPECT_EQ(preset->summary(),
              QStringLiteral("Power on \u00B7 Speed 4 \u00B7 Night on \u00B7 Oscillation off"));
    // Only the fields the action needs: no purifier, no other argument.
    const auto request = [](const char* action, std::optional<bool> enabled,
                            std::optional<std::int64_t> speed = std::nullopt) {
        ControlRequest r;
        r.action = QString::fromLatin1(action);
        r.enabled = enabled;
        r.speed = speed;
        return r;
    };
    // Switches carry only enabled, fan speed carries only speed, and no request names a purifier.
    const QList<ControlRequest> expected = {
        request("set_power", true), request("set_fan_speed", std::nullopt, 4),
        request("set_night_mode", true), request("set_oscillation", false)};
    EXPECT_EQ(preset->requests, expected);
    EXPECT_TRUE(preset->valid());

    const std::optional<ControlPreset> again =
        ControlPreset::capture(QStringLiteral("Evening"), snapshot);
    ASSERT_TRUE(again.has_value());
    // Each capture gets a new id, even from the same snapshot and title.
    EXPECT_NE(again->id, preset->id);
}

// Capture needs a connected purifier whose state is at most 90 s old, though a future time is
// accepted. fpwr must be exactly "ON" and the auto key must exist. auto "ON" replaces the speed
// with an auto request. Any other auto value means manual, which needs a speed from 1 to 10. nmod
// "OIOF" means night off. oson "OION" means on and "OFF" off. An unknown or missing oscillation,
// or a missing night key, drops that part instead of refusing.
TEST_F(ControlPresetCapture, FollowsTheStateTable) {
    struct Case {
        const char* what;
        std::function<void(DeviceSnapshot&)> change;
        std::optional<QString> summary;
    };
    const QString full = QStringLiteral("Power on · Speed 4 · Night on · Oscillation off");
    const auto set = [](const char* key, const char* value) {
        return [key, value](DeviceSnapshot& s) {
            s.state.insert(QString::fromLatin1(key), QString::fromLatin1(value));
        };
    };
    const auto drop = [](const char* key) {
        return [key](DeviceSnapshot& s) {
            s.state.remove(QString::fromLatin1(key));
        };
    };
    const Case cases[] = {
        {"unchanged", [](DeviceSnapshot&) {}, full},
        {"not connected", [](DeviceSnapshot& s) { s.connected = false; }, std::nullopt},
        {"never reported", [](DeviceSnapshot& s) { s.stateAt.reset(); }, std::nullopt},
        {"exactly 90 s old", [](DeviceSnapshot& s) { s.stateAt = kNow - 90.0; }, full},
        {"90.5 s old", [](DeviceSnapshot& s) { s.stateAt = kNow - 90.5; }, std::nullopt},
        {"reported in the future", [](DeviceSnapshot& s) { s.stateAt = kNow + 30.0; }, full},
        {"switched off", set("fpwr", "OFF"), std::nullopt},
        {"power lower case", set("fpwr", "on"), std::nullopt},
        {"no power key", drop("fpwr"), std::nullopt},
        {"empty state", [](DeviceSnapshot& s) { s.state.clear(); }, std::nullopt},
        {"no auto key", drop("auto"), std::nullopt},
        {"auto on skips the speed", set("auto", "ON"),
         QStringLiteral("Power on · Auto on · Night on · Oscillation off")},
        {"any other auto value is manual", set("auto", "XYZ"), full},
        {"speed 1", set("fnsp", "0001"),
         QStringLiteral("Power on · Speed 1 · Night on · "
                        "Oscillation off")},
        {"speed 10", set("fnsp", "0010"),
         QStringLiteral("Power on · Speed 10 · Night on · "
                        "Oscillation off")},
        {"speed absent", drop("fnsp"), std::nullopt},
        {"speed AUTO", set("fnsp", "AUTO"), std::nullopt},
        {"speed 0", set("fnsp", "0000"), std::nullopt},
        {"speed 11", set("fnsp", "0011"), std::nullopt},
        {"night OION", set("nmod", "OION"), full},
        {"night OIOF", set("nmod", "OIOF"),
         QStringLiteral("Power on · Speed 4 · Night off · Oscillation off")},
        {"oscillation OION", set("oson", "OION"),
         QStringLiteral("Power on · Speed 4 · Night on · Oscillation on")},
        {"oscillation unknown", set("oson", "BRZE"),
         QStringLiteral("Power on · Speed 4 · Night on")},
        {"oscillation missing", drop("oson"), QStringLiteral("Power on · Speed 4 · Night on")},
        {"night missing", drop("nmod"), QStringLiteral("Power on · Speed 4 · Oscillation off")},
    };
    for (const Case& c : cases) {
        DeviceSnapshot snapshot = freshSnapshot();
        c.change(snapshot);
        EXPECT_EQ(summaryOf(snapshot), c.summary) << c.what;
    }
}

// Whitespace is trimmed from both ends, including Unicode spaces and line separators, while inner
// spaces stay. A blank title is refused. The 60 limit counts what a reader sees as one character,
// so a joined family emoji or a letter with two combining marks counts once, and 61 of them are
// refused.
TEST_F(ControlPresetCapture, TrimsTheTitleAndCountsUserPerceivedCharacters) {
    const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467");
    const QString accented = QStringLiteral("e\u0301\u0323"); // e with two combining marks
    struct Case {
        QString title;
        std::optional<QString> stored;
    };
    const Case cases[] = {
        {QStringLiteral("  Good  night \n\t"), QStringLiteral("Good  night")},
        {QStringLiteral("\u2003Evening\u2028"), QStringLiteral("Evening")},
        {QStringLiteral(" \n "), std::nullopt},
        {QString(), std::nullopt},
        {QString(60, QLatin1Char('a')), QString(60, QLatin1Char('a'))},
        {QStringLiteral(" ") + QString(60, QLatin1Char('a')) + QStringLiteral(" "),
         QString(60, QLatin1Char('a'))},
        {QString(61, QLatin1Char('a')), std::nullopt},
        {family.repeated(60), family.repeated(60)},
        {family.repeated(61), std::nullopt},
        {accented.repeated(60), accented.repeated(60)},
        {accented.repeated(61), std::nullopt},
    };
    for (const Case& c : cases) {
        const std::optional<ControlPreset> preset =
            ControlPreset::capture(c.title, freshSnapshot());
        EXPECT_EQ(preset ? std::optional<QString>(preset->title) : std::nullopt, c.stored)
            << c.title.toStdString();
    }
}

// captured() flags a refused capture through EXPECT_TRUE before dereferencing.
class ControlPresetRules : public ControlPresetCapture {
protected:
    ControlPreset captured() {
        std::optional<ControlPreset> preset =
            ControlPreset::capture(QStringLiteral("Evening"), freshSnapshot());
        EXPECT_TRUE(preset.has_value());
        return *preset;
    }
};

// valid() needs 1 to 5 requests, none of them a sleep timer. It needs speeds within range, a value
// for power and a non-empty purifier id and title. A request's deviceID must be empty or equal to
// the preset's. The title is not trimmed here, so a single space passes.
TEST_F(ControlPresetRules, ValidityChecksEveryRequest) {
    struct Case {
        const char* what;
        std::function<void(ControlPreset&)> change;
        bool valid;
    };
    const auto timer = [] {
        ControlRequest r;
        r.action = QStringLiteral("set_sleep_timer");
        r.minutes = 30;
        return r;
    }();
    const Case cases[] = {
        {"as captured", [](ControlPreset&) {}, true},
        {"five requests", [](ControlPreset& p) { p.requests.append(p.requests.first()); }, true},
        {"six requests",
         [](ControlPreset& p) {
             // The captured four plus two gives six, one over the limit.
             p.requests.append({p.requests.first(), p.requests.first()});
         },
         false},
        {"no requests", [](ControlPreset& p) { p.requests.clear(); }, false},
        {"sleep timer", [&](ControlPreset& p) { p.requests.append(timer); }, false},
        {"speed out of range", [](ControlPreset& p) { p.requests[1].speed = 11; }, false},
        {"power without a value", [](ControlPreset& p) { p.requests[0].enabled.reset(); }, false},
        {"request for another purifier",
         [](ControlPreset& p) { p.requests[0].deviceID = QStringLiteral("OTHER"); }, false},
        {"request naming its purifier",
         [](ControlPreset& p) { p.requests[0].deviceID = p.deviceID; }, true},
        {"no purifier", [](ControlPreset& p) { p.deviceID.clear(); }, false},
        {"empty title", [](ControlPreset& p) { p.title.clear(); }, false},
        {"blank title is not trimmed here", [](ControlPreset& p) { p.title = QStringLiteral(" "); },
         true},
    };
    for (const Case& c : cases) {
        ControlPreset preset = captured();
        c.change(preset);
        EXPECT_EQ(preset.valid(), c.valid) << c.what;
    }
}

// A missing enabled reads as on for power and auto but off for night. A missing speed reads as 1.
// set_front_airflow is described as oscillation. A preset with no requests has an empty summary.
TEST_F(ControlPresetRules, SummarySaysWhatEachRequestDoes) {
    struct Case {
        const char* action;
        std::optional<bool> enabled;
        std::optional<std::int64_t> speed;
        const char* text;
    };
    const Case cases[] = {
        {"set_power", true, std::nullopt, "Power on"},
        {"set_power", false, std::nullopt, "Power off"},
        {"set_power", std::nullopt, std::nullopt, "Power on"},
        {"set_auto_mode", true, std::nullopt, "Auto on"},
        {"set_auto_mode", false, std::nullopt, "Auto off"},
        {"set_auto_mode", std::nullopt, std::nullopt, "Auto on"},
        {"set_fan_speed", std::nullopt, 7, "Speed 7"},
        {"set_fan_speed", std::nullopt, std::nullopt, "Speed 1"},
        {"set_night_mode", true, std::nullopt, "Night on"},
        {"set_night_mode", std::nullopt, std::nullopt, "Night off"},
        {"set_oscillation", true, std::nullopt, "Oscillation on"},
        {"set_front_airflow", true, std::nullopt, "Oscillation on"},
    };
    for (const Case& c : cases) {
        ControlRequest request;
        request.action = QString::fromLatin1(c.action);
        request.enabled = c.enabled;
        request.speed = c.speed;
        EXPECT_EQ(ControlPreset::describe(request), QString::fromUtf8(c.text)) << c.action;
    }
    ControlPreset preset = captured();
    preset.requests.clear();
    EXPECT_EQ(preset.summary(), QString());
}

TEST_F(ControlPresetRules, JsonRoundTripsAndRefusesBrokenRecords) {
    const ControlPreset preset = captured();
    const QJsonObject json = preset.toJson();
    // The id is written in upper case.
    EXPECT_EQ(json.value(QStringLiteral("id")).toString(), preset.id.toString());
    EXPECT_EQ(json.value(QStringLiteral("id")).toString(),
              json.value(QStringLiteral("id")).toString().toUpper());
    // Only the fields a request holds are written. There is no null speed or deviceID.
    const QJsonObject power = json.value(QStringLiteral("requests")).toArray().at(0).toObject();
    EXPECT_EQ(power, QJsonObject({{QStringLiteral("action"), QStringLiteral("set_power")},
                                  {QStringLiteral("enabled"), true}}));

    // A lower-case id still decodes, and an unknown key is ignored.
    QJsonObject lowered = json;
    lowered.insert(QStringLiteral("id"), preset.id.toString().toLower());
    lowered.insert(QStringLiteral("unknown"), 5);
    const ControlPreset back = ControlPreset::fromJson(lowered);
    EXPECT_EQ(back.id, preset.id);
    EXPECT_EQ(back.deviceID, preset.deviceID);
    EXPECT_EQ(back.title, preset.title);
    EXPECT_EQ(back.requests, preset.requests);

    // Each required key throws both when absent and when it holds a number.
    for (const char* key : {"id", "deviceID", "title", "requests"}) {
        QJsonObject missing = json;
        missing.remove(QString::fromLatin1(key));
        EXPECT_THROW(ControlPreset::fromJson(missing), JsonDecodeError) << key;
        QJsonObject wrong = json;
        wrong.insert(QString::fromLatin1(key), 12);
        EXPECT_THROW(ControlPreset::fromJson(wrong), JsonDecodeError) << key;
    }
    QJsonObject badId = json;
    badId.insert(QStringLiteral("id"), QStringLiteral("not-a-uuid"));
    EXPECT_THROW(ControlPreset::fromJson(badId), JsonDecodeError);
    // Decoding checks types only.
    QJsonObject invalid = json;
    invalid.insert(QStringLiteral("requests"), QJsonArray());
    // An empty request list decodes without error yet fails valid().
    EXPECT_FALSE(ControlPreset::fromJson(invalid).valid());
}

} // namespace
} // namespace nimbral
