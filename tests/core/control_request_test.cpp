/*
 * Tests ControlRequest in three ways. changes() turns an action and its optional fields into the
 * key/value map to send, and gives nothing for queries, unknown names, or missing or out-of-range
 * input. ControlAction values map to and from their exact wire names. fromJson and toJson
 * round-trip a request but reject wrongly typed fields. namedRequest builds a request with only
 * the action and device ID set, and map builds an expected QMap from Latin-1 pairs.
 */
#include "core/model/control_request.h"
#include "core/util/json_fields.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

namespace nimbral {
namespace {

using Changes = std::optional<QMap<QString, QString>>;

// Only action and deviceID are set, so each test adds just the fields it is checking.
ControlRequest namedRequest(const char* action) {
    ControlRequest r;
    r.action = QString::fromLatin1(action);
    r.deviceID = QStringLiteral("SER");
    return r;
}

// Builds a QMap from C-string pairs; a repeated key keeps the last value, as QMap::insert
// replaces.
QMap<QString, QString> map(std::initializer_list<std::pair<const char*, const char*>> entries) {
    QMap<QString, QString> m;
    for (const auto& [k, v] : entries) {
        m.insert(QString::fromLatin1(k), QString::fromLatin1(v));
    }
    return m;
}

// Each switching action sets exactly one key, to ON or OFF according to enabled.
TEST(ControlRequestChanges, SwitchingActions) {
    const std::pair<const char*, const char*> switches[] = {
        {"set_power", "fpwr"},
        {"set_auto_mode", "auto"},
        {"set_night_mode", "nmod"},
        {"set_front_airflow", "fdir"},
        {"set_continuous_monitoring", "rhtm"},
        {"set_oscillation", "oson"},
    };
    for (const auto& [action, key] : switches) {
        ControlRequest r = namedRequest(action);
        // Without enabled the switch has nothing to send, so changes() is empty rather than
        // defaulting to OFF.
        EXPECT_EQ(r.changes(), Changes()) << action << " without enabled";
        r.enabled = true;
        r.speed = 42; // ignored
        EXPECT_EQ(r.changes(), Changes(map({{key, "ON"}}))) << action;
        r.enabled = false;
        EXPECT_EQ(r.changes(), Changes(map({{key, "OFF"}}))) << action;
    }
}

TEST(ControlRequestChanges, RangesOfTheValueActions) {
    struct Case {
        const char* action;
        std::optional<std::int64_t> a;
        std::optional<std::int64_t> b;
        Changes expected;
    };
    // Accepted ranges: fan speed 1–10, sent zero-padded to four digits together with fpwr ON and
    // auto OFF. Angles need both ends, low at least 5, high at most 355, and either equal or at
    // least 30 apart (90/120 passes, 90/119 and 90/91 fail). Sleep timer 0 gives OFF and 1–540 is
    // padded.
    const Case cases[] = {
        {"set_fan_speed", 1, {}, map({{"fpwr", "ON"}, {"auto", "OFF"}, {"fnsp", "0001"}})},
        {"set_fan_speed", 10, {}, map({{"fpwr", "ON"}, {"auto", "OFF"}, {"fnsp", "0010"}})},
        {"set_fan_speed", 0, {}, {}},
        {"set_fan_speed", 11, {}, {}},
        {"set_fan_speed", -3, {}, {}},
        {"set_fan_speed", {}, {}, {}},
        {"set_oscillation_angles", 45, 315,
         map({{"oson", "ON"},
              {"fpwr", "ON"},
              {"ancp", "CUST"},
              {"osal", "0045"},
              {"osau", "0315"}})},
        {"set_oscillation_angles", 5, 355,
         map({{"oson", "ON"},
              {"fpwr", "ON"},
              {"ancp", "CUST"},
              {"osal", "0005"},
              {"osau", "0355"}})},
        {"set_oscillation_angles", 90, 90,
         map({{"oson", "ON"},
              {"fpwr", "ON"},
              {"ancp", "CUST"},
              {"osal", "0090"},
              {"osau", "0090"}})},
        {"set_oscillation_angles", 90, 120,
         map({{"oson", "ON"},
              {"fpwr", "ON"},
              {"ancp", "CUST"},
              {"osal", "0090"},
              {"osau", "0120"}})},
        {"set_oscillation_angles", 90, 119, {}},
        {"set_oscillation_angles", 90, 91, {}},
        {"set_oscillation_angles", 4, 200, {}},
        {"set_oscillation_angles", 100, 356, {}},
        {"set_oscillation_angles", 200, 100, {}},
        {"set_oscillation_angles", 90, {}, {}},
        {"set_oscillation_angles", {}, 90, {}},
        {"set_oscillation_angles", std::numeric_limits<std::int64_t>::min(), 90, {}},
        {"set_sleep_timer", 0, {}, map({{"sltm", "OFF"}})},
        {"set_sleep_timer", 1, {}, map({{"sltm", "0001"}})},
        {"set_sleep_timer", 90, {}, map({{"sltm", "0090"}})},
        {"set_sleep_timer", 540, {}, map({{"sltm", "0540"}})},
        {"set_sleep_timer", 541, {}, {}},
        {"set_sleep_timer", -1, {}, {}},
        {"set_sleep_timer", {}, {}, {}},
    };
    for (const Case& c : cases) {
        ControlRequest r = namedRequest(c.action);
        r.enabled = true; // never looked at by these actions
        // Puts each case's values into the fields its action reads: speed, minutes, or the two
        // angles.
        if (QLatin1String(c.action) == QLatin1String("set_fan_speed")) {
            r.speed = c.a;
        } else if (QLatin1String(c.action) == QLatin1String("set_sleep_timer")) {
            r.minutes = c.a;
        } else {
            r.angleLow = c.a;
            r.angleHigh = c.b;
        }
        EXPECT_EQ(r.changes(), c.expected)
            << c.action << " " << c.a.value_or(-999) << " " << c.b.value_or(-999);
    }
}

// Queries have no changes, and names are matched exactly, so a different case or a trailing space
// is no action at all, even with fields set.
TEST(ControlRequestChanges, QueriesAndUnknownActionsHaveNone) {
    for (const char* action :
         {"list_devices", "get_device_state", "get_air_quality", "", "SET_POWER", "set_power "}) {
        ControlRequest r = namedRequest(action);
        r.enabled = true;
        r.speed = 3;
        r.minutes = 10;
        EXPECT_EQ(r.changes(), Changes()) << action;
    }
}

TEST(ControlActionNames, EachActionHasItsOwnWireName) {
    const std::pair<ControlAction, const char*> names[] = {
        {ControlAction::listDevices, "list_devices"},
        {ControlAction::getDeviceState, "get_device_state"},
        {ControlAction::getAirQuality, "get_air_quality"},
        {ControlAction::setPower, "set_power"},
        {ControlAction::setAutoMode, "set_auto_mode"},
        {ControlAction::setFanSpeed, "set_fan_speed"},
        {ControlAction::setNightMode, "set_night_mode"},
        {ControlAction::setFrontAirflow, "set_front_airflow"},
        {ControlAction::setContinuousMonitoring, "set_continuous_monitoring"},
        {ControlAction::setOscillation, "set_oscillation"},
        {ControlAction::setOscillationAngles, "set_oscillation_angles"},
        {ControlAction::setSleepTimer, "set_sleep_timer"},
    };
    for (const auto& [action, name] : names) {
        EXPECT_EQ(actionName(action), QLatin1String(name));
        EXPECT_EQ(actionNamed(QLatin1String(name)), action) << name;
        // ControlRequest::of fills action with the wire name, so request.is and actionNamed agree
        // with it.
        const ControlRequest request = ControlRequest::of(action);
        EXPECT_EQ(request.action, QLatin1String(name));
        EXPECT_TRUE(request.is(action)) << name;
    }
    // Wire names are matched exactly; anything else is no action, and a request carrying
    // it is none of them.
    for (const char* other : {"", "SET_POWER", "set_power ", "set_powers", "power"}) {
        EXPECT_EQ(actionNamed(QLatin1String(other)), std::nullopt) << other;
        EXPECT_FALSE(namedRequest(other).is(ControlAction::setPower)) << other;
    }
}

TEST(ControlRequestJson, RoundTripAndStrictTypes) {
    const ControlRequest list =
        ControlRequest::fromJson(json::parseObject(R"({"action":"list_devices"})"));
    EXPECT_EQ(list.action, QStringLiteral("list_devices"));
    // Keys that are absent from the JSON leave every optional field empty.
    EXPECT_FALSE(list.deviceID || list.enabled || list.speed || list.angleLow || list.angleHigh ||
                 list.minutes);
    // toJson writes no key for an unset field, so only the action comes out.
    EXPECT_EQ(QJsonDocument(list.toJson()).toJson(QJsonDocument::Compact),
              QByteArray(R"({"action":"list_devices"})"));

    ControlRequest full = namedRequest("set_oscillation_angles");
    full.enabled = false;
    // The largest int64 must come back exactly, and out-of-range values such as minutes -1
    // survive, because the JSON form does no range checks.
    full.speed = 9223372036854775807LL;
    full.angleLow = 45;
    full.angleHigh = 315;
    full.minutes = -1;
    const QByteArray text = QJsonDocument(full.toJson()).toJson(QJsonDocument::Compact);
    EXPECT_EQ(ControlRequest::fromJson(json::parseObject(text)), full);

    // The JSON form does not validate.
    const ControlRequest fast = ControlRequest::fromJson(
        json::parseObject(R"({"action":"set_fan_speed","speed":42,"deviceID":null,"other":[1]})"));
    EXPECT_EQ(fast.speed, 42);
    EXPECT_FALSE(fast.deviceID);
    EXPECT_FALSE(fast.changes());

    // Each of these throws JsonDecodeError: no action or a non-string action, a number given as a
    // string, a fraction, numbers too large for int64, a string in place of a boolean, and a
    // number in place of the device ID.
    for (const char* bad :
         {R"({})", R"({"action":null})", R"({"action":1})", R"({"action":"x","speed":"4"})",
          R"({"action":"x","speed":4.5})", R"({"action":"x","minutes":1e300})",
          R"({"action":"x","enabled":"true"})", R"({"action":"x","deviceID":7})",
          R"({"action":"x","angleLow":9223372036854775808})"}) {
        EXPECT_THROW(ControlRequest::fromJson(json::parseObject(bad)), JsonDecodeError) << bad;
    }
    // A JSON value that is not an object is refused as well.
    EXPECT_THROW(ControlRequest::fromJson(QJsonValue(QStringLiteral("x"))), JsonDecodeError);
}

} // namespace
} // namespace nimbral
