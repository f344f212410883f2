/*
 * Pins the behaviour of DeviceSnapshot and ControlReply against a fake wall clock installed for
 * each test. It covers when a snapshot counts as stale, how raw state strings become switches,
 * speed and timer minutes, which air quality entries are written, and how both types encode to and
 * strictly decode from JSON. Staleness is judged against the installed clock at the moment of the
 * call, so tests set observation times relative to now() or advance the clock. The ControlError
 * cases also fix the integer order of the enum against its raw names.
 */
#include "core/model/control_reply.h"
#include "core/model/device_snapshot.h"
#include "core/util/dates.h"
#include "core/util/json_fields.h"
#include "tests/support/fake_clock.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <limits>

namespace nimbral {
namespace {

class DeviceSnapshotTest : public ::testing::Test {
protected:
    // Wall time the fake clock starts at; tests derive every observed time from now() so ages come
    // out exact in seconds.
    test::InstalledFakeClock time{1'800'000'000.0};
    double now() const { return time.clock.wallNow(); }

    // Returns a connected snapshot whose state was observed stateAge seconds before now();
    // sensorsAt and timerAt stay unset.
    DeviceSnapshot connectedWithState(double stateAge) {
        DeviceSnapshot s(QStringLiteral("NK6-EU-MHA0000A"), QStringLiteral("Bedroom"));
        s.connected = true;
        s.stateAt = now() - stateAge;
        return s;
    }
};

TEST_F(DeviceSnapshotTest, NewSnapshotIsStaleAndEmpty) {
    const DeviceSnapshot s(QStringLiteral("SER"), QStringLiteral("Name"));
    EXPECT_FALSE(s.connected);
    EXPECT_EQ(s.status, QStringLiteral("Waiting for purifier"));
    EXPECT_TRUE(s.stale());
    EXPECT_TRUE(s.sensorsStale());
    EXPECT_FALSE(s.power());
    EXPECT_FALSE(s.autoMode());
    EXPECT_FALSE(s.speed());
    EXPECT_FALSE(s.timerMinutes());

    // toJson writes these eleven keys even with no observations, while unset stored times such as
    // stateAt and timerValue are left out, as the round-trip test checks.
    const QJsonObject json = s.toJson();
    EXPECT_EQ(json.keys().size(), 11);
    for (const char* key :
         {"id", "name", "connected", "status", "stateObservedAt", "sensorObservedAt", "state",
          "sensors", "stateStale", "sensorsStale", "airQuality"}) {
        EXPECT_TRUE(json.contains(QString::fromLatin1(key))) << key;
    }
    EXPECT_EQ(json.value(QStringLiteral("stateStale")), QJsonValue(true));
    EXPECT_EQ(json.value(QStringLiteral("sensorsStale")), QJsonValue(true));
    // With no sensor readings the airQuality entry is an empty object rather than absent.
    EXPECT_EQ(json.value(QStringLiteral("airQuality")), QJsonValue(QJsonObject()));
}

TEST_F(DeviceSnapshotTest, StalenessEdges) {
    struct Case {
        bool connected;
        std::optional<double> age;
        bool stale;
    };
    // Age is how many seconds before now() both state and sensors were observed. The rows pin the
    // boundary: 90 s is still fresh and 90.5 s is stale, a time in the future (age -10) counts as
    // fresh, and a snapshot that is disconnected or has no observation time is stale whatever its
    // age.
    const Case cases[] = {
        {true, 90.0, false}, {true, 90.5, true},         {true, -10.0, false},
        {false, 1.0, true},  {true, std::nullopt, true}, {true, 0.0, false},
    };
    for (const Case& c : cases) {
        DeviceSnapshot s(QStringLiteral("S"), QStringLiteral("N"));
        s.connected = c.connected;
        if (c.age) {
            s.stateAt = now() - *c.age;
            s.sensorsAt = now() - *c.age;
        }
        EXPECT_EQ(s.stale(), c.stale) << c.connected << " " << c.age.value_or(-1);
        EXPECT_EQ(s.sensorsStale(), c.stale);
    }
}

// Advancing the clock alone flips the result, because stale() compares against the clock when
// called: 90 s after observation it is fresh, at 90.5 s stale.
TEST_F(DeviceSnapshotTest, StalenessFollowsTheClock) {
    DeviceSnapshot s = connectedWithState(0.0);
    EXPECT_FALSE(s.stale());
    time.clock.advance(90.0);
    EXPECT_FALSE(s.stale());
    time.clock.advance(0.5);
    EXPECT_TRUE(s.stale());
}

TEST_F(DeviceSnapshotTest, SwitchesAndSpeed) {
    DeviceSnapshot s = connectedWithState(1.0);
    // The switch readers are case-sensitive: only "ON" gives true, while "on", "OFF" and empty
    // text give false rather than no value.
    const struct {
        const char* text;
        std::optional<bool> on;
    } switches[] = {{"ON", true}, {"OFF", false}, {"on", false}, {"", false}};
    for (const auto& c : switches) {
        s.state[QStringLiteral("fpwr")] = QString::fromLatin1(c.text);
        s.state[QStringLiteral("auto")] = QString::fromLatin1(c.text);
        EXPECT_EQ(s.power(), c.on) << c.text;
        EXPECT_EQ(s.autoMode(), c.on) << c.text;
    }
    // speed() accepts digits with leading zeros or a plus sign (0004 gives 4, +7 gives 7) and
    // gives no value for words, empty text, a leading space or a decimal point.
    const struct {
        const char* text;
        std::optional<std::int64_t> speed;
    } speeds[] = {{"0004", 4},
                  {"+7", 7},
                  {"AUTO", std::nullopt},
                  {"", std::nullopt},
                  {" 4", std::nullopt},
                  {"4.0", std::nullopt}};
    for (const auto& c : speeds) {
        s.state[QStringLiteral("fnsp")] = QString::fromLatin1(c.text);
        EXPECT_EQ(s.speed(), c.speed) << c.text;
    }
    // Staleness is not consulted by the switches.
    s.connected = false;
    s.state[QStringLiteral("fpwr")] = QStringLiteral("ON");
    EXPECT_EQ(s.power(), true);
}

TEST_F(DeviceSnapshotTest, TimerMinutes) {
    // timerMinutes needs a connected snapshot and a timer observed 0 to 90 seconds ago; unlike
    // stale(), a future time (age -1) gives no value. OFF reads as 0 minutes and numbers are taken
    // up to 540, so 0541, negative and non-numeric text give no value.
    const struct {
        const char* value;
        double age;
        bool connected;
        std::optional<std::int64_t> minutes;
    } cases[] = {
        {"OFF", 5.0, true, 0},
        {"0120", 5.0, true, 120},
        {"540", 5.0, true, 540},
        {"0541", 5.0, true, std::nullopt},
        {"-5", 5.0, true, std::nullopt},
        {"0120", 91.0, true, std::nullopt},
        {"0120", 90.0, true, 120},
        {"0120", -1.0, true, std::nullopt},
        {"0120", 5.0, false, std::nullopt},
        {"soon", 5.0, true, std::nullopt},
    };
    for (const auto& c : cases) {
        DeviceSnapshot s = connectedWithState(1.0);
        s.connected = c.connected;
        s.timerValue = QString::fromLatin1(c.value);
        s.timerAt = now() - c.age;
        EXPECT_EQ(s.timerMinutes(), c.minutes) << c.value << " age " << c.age;
    }
    // Even OFF needs a timer time: with timerAt unset there is no answer.
    DeviceSnapshot noTime = connectedWithState(1.0);
    noTime.timerValue = QStringLiteral("OFF");
    EXPECT_FALSE(noTime.timerMinutes());
}

TEST_F(DeviceSnapshotTest, AirQualityRawAndConvertedEntries) {
    DeviceSnapshot s(QStringLiteral("S"), QStringLiteral("N"));
    // The expected values show particulate readings come from the raw keys: pm25 0003 is ignored
    // in favour of p25r, and an unreadable p10r leaves pm10 out although pm10 holds 0009.
    s.sensors = {{QStringLiteral("p25r"), QStringLiteral("0005")},
                 {QStringLiteral("pm25"), QStringLiteral("0003")},
                 {QStringLiteral("p10r"), QStringLiteral("x")},
                 {QStringLiteral("pm10"), QStringLiteral("0009")},
                 {QStringLiteral("hact"), QStringLiteral("0104")},
                 {QStringLiteral("va10"), QStringLiteral("0015")},
                 {QStringLiteral("tact"), QStringLiteral("2950")}};
    // Raw entries are written even for a disconnected snapshot; converted ones are not.
    QJsonObject quality = s.toJson().value(QStringLiteral("airQuality")).toObject();
    EXPECT_EQ(quality.value(QStringLiteral("pm25_micrograms_per_m3")).toDouble(), 5.0);
    EXPECT_FALSE(quality.contains(QStringLiteral("pm10_micrograms_per_m3")));
    // Humidity is written as the raw number, so 0104 becomes 104 even though that exceeds 100.
    EXPECT_EQ(quality.value(QStringLiteral("humidity_percent")).toDouble(), 104.0);
    EXPECT_EQ(quality.keys().size(), 2);

    // Once connected with sensors observed a second ago, converted entries appear: va10 0015
    // becomes a VOC index of 1.5, and no nitrogen dioxide entry is written because there is no
    // reading for it.
    s.connected = true;
    s.sensorsAt = now() - 1.0;
    quality = s.toJson().value(QStringLiteral("airQuality")).toObject();
    EXPECT_DOUBLE_EQ(quality.value(QStringLiteral("voc_index")).toDouble(), 1.5);
    // The long tail of digits comes from floating-point arithmetic in the conversion, which is why
    // this compares with EXPECT_DOUBLE_EQ against the exact double.
    EXPECT_DOUBLE_EQ(quality.value(QStringLiteral("temperature_celsius")).toDouble(),
                     21.850000000000023);
    EXPECT_FALSE(quality.contains(QStringLiteral("nitrogen_dioxide_index")));

    // Negative, infinite, NaN and space-led raw text are each refused, and the entry is left out
    // instead of being written as a number.
    for (const char* bad : {"-1", "inf", "nan", " 5"}) {
        s.sensors[QStringLiteral("p25r")] = QString::fromLatin1(bad);
        quality = s.airQuality(now());
        EXPECT_FALSE(quality.contains(QStringLiteral("pm25_micrograms_per_m3"))) << bad;
    }
}

TEST_F(DeviceSnapshotTest, JsonRoundTripKeepsEveryStoredField) {
    // Per-key observation maps and all three observation instants are set so the round trip covers
    // every stored field.
    DeviceSnapshot s = connectedWithState(3.25);
    s.status = QStringLiteral("Connected locally");
    s.state = {{QStringLiteral("fpwr"), QStringLiteral("ON")},
               {QStringLiteral("fnsp"), QStringLiteral("0004")}};
    s.sensors = {{QStringLiteral("p25r"), QStringLiteral("0012")}};
    s.stateObservedAt = {{QStringLiteral("fpwr"), now() - 3.25}};
    s.sensorObservedAt = {{QStringLiteral("p25r"), now() - 0.125}};
    s.sensorsAt = now() - 0.125;
    s.timerValue = QStringLiteral("OFF");
    s.timerAt = now() - 4.5;

    // With Seconds2001 the fractional ages 3.25, 0.125 and 4.5 survive, so the decoded snapshot
    // must equal the original as a whole.
    for (DateCoding coding : {DateCoding::Seconds2001, DateCoding::Iso8601}) {
        const QByteArray text = QJsonDocument(s.toJson(coding)).toJson(QJsonDocument::Compact);
        const DeviceSnapshot back = DeviceSnapshot::fromJson(json::parseObject(text), coding);
        if (coding == DateCoding::Seconds2001) {
            EXPECT_EQ(back, s);
        } else {
            // ISO 8601 text keeps whole seconds only.
            EXPECT_EQ(back.state, s.state);
            EXPECT_EQ(back.timerValue, s.timerValue);
            EXPECT_NEAR(*back.stateAt, *s.stateAt, 1.0);
        }
    }
    // The bridge writes seconds since 2001.
    const QJsonObject json = s.toJson();
    EXPECT_DOUBLE_EQ(json.value(QStringLiteral("stateAt")).toDouble(), toSeconds2001(*s.stateAt));

    // A snapshot with no observations omits its optional keys and still decodes back to an equal
    // snapshot.
    const DeviceSnapshot bare(QStringLiteral("S"), QStringLiteral("N"));
    const QJsonObject bareJson = bare.toJson();
    EXPECT_FALSE(bareJson.contains(QStringLiteral("stateAt")));
    EXPECT_FALSE(bareJson.contains(QStringLiteral("timerValue")));
    EXPECT_EQ(DeviceSnapshot::fromJson(bareJson), bare);
}

TEST_F(DeviceSnapshotTest, DecodingIsStrict) {
    // Accepted although it has no per-key observation maps, sensorsAt or timer keys; stateAt is
    // read as seconds since 2001, so 10.0 lies far before the clock's time.
    const QJsonObject good{
        {QStringLiteral("id"), QStringLiteral("S")},
        {QStringLiteral("name"), QStringLiteral("N")},
        {QStringLiteral("connected"), true},
        {QStringLiteral("status"), QStringLiteral("ok")},
        {QStringLiteral("state"), QJsonObject()},
        {QStringLiteral("sensors"), QJsonObject()},
        {QStringLiteral("stateAt"), 10.0},
        {QStringLiteral("stateStale"), false},
    };
    const DeviceSnapshot decoded = DeviceSnapshot::fromJson(good);
    EXPECT_TRUE(decoded.stateObservedAt.isEmpty());
    // The written flag is ignored: the time is old, so the snapshot reads as stale.
    EXPECT_TRUE(decoded.stale());

    // Returns a copy of good with the key removed when value is Undefined, otherwise added or
    // replaced, so each bad case changes exactly one field.
    const auto with = [&good](const char* key, const QJsonValue& value) {
        QJsonObject o = good;
        if (value.isUndefined()) {
            o.remove(QString::fromLatin1(key));
        } else {
            o.insert(QString::fromLatin1(key), value);
        }
        return o;
    };
    // Each row breaks one rule: a required string missing or null, a value of the wrong JSON type,
    // a map entry of the wrong type, a required object missing, or a date written as ISO text
    // where a number is expected.
    const struct {
        const char* key;
        QJsonValue value;
    } bad[] = {
        {"status", QJsonValue::Undefined},
        {"status", QJsonValue::Null},
        {"id", 5},
        {"connected", QStringLiteral("true")},
        {"state", QJsonObject{{QStringLiteral("fpwr"), 1}}},
        {"sensors", QJsonValue::Undefined},
        {"stateAt", QStringLiteral("2026-01-01T00:00:00Z")},
        {"timerValue", 0},
        {"stateObservedAt", QJsonObject{{QStringLiteral("fpwr"), QStringLiteral("x")}}},
    };
    for (const auto& c : bad) {
        EXPECT_THROW(DeviceSnapshot::fromJson(with(c.key, c.value)), JsonDecodeError) << c.key;
    }
    // A null optional map is taken as absent, and keys the decoder does not know are ignored.
    EXPECT_NO_THROW(DeviceSnapshot::fromJson(with("stateObservedAt", QJsonValue::Null)));
    EXPECT_NO_THROW(DeviceSnapshot::fromJson(with("extra", 1)));
}

TEST(ControlReplyJson, OptionalFieldsAndStrictErrors) {
    EXPECT_EQ(ControlReply::fromJson(json::parseObject("{}")), ControlReply{});
    EXPECT_TRUE(ControlReply{}.toJson().isEmpty());

    const ControlReply busy = ControlReply::fromJson(json::parseObject(R"({"error":"busy"})"));
    EXPECT_EQ(busy.error, ControlError::busy);
    EXPECT_FALSE(busy.devices);
    EXPECT_FALSE(busy.message);

    // Error names are case-sensitive and must be strings, message must be a string, devices must
    // be an array, and each device must decode as a full snapshot, so an entry holding only an id
    // is refused.
    for (const char* bad : {R"({"error":"Busy"})", R"({"error":4})", R"({"message":5})",
                            R"({"devices":{}})", R"({"devices":[{"id":"S"}]})"}) {
        EXPECT_THROW(ControlReply::fromJson(json::parseObject(bad)), JsonDecodeError) << bad;
    }

    ControlReply reply;
    reply.devices =
        QList<DeviceSnapshot>{DeviceSnapshot(QStringLiteral("A"), QStringLiteral("One"))};
    reply.error = ControlError::unconfirmedChange;
    reply.message = QStringLiteral("Change was not confirmed. Refresh before retrying.");
    // The error is written by its raw name, and a reply with all three fields set decodes back to
    // an equal value.
    const QJsonObject json = reply.toJson();
    EXPECT_EQ(json.value(QStringLiteral("error")).toString(), QStringLiteral("unconfirmedChange"));
    EXPECT_EQ(ControlReply::fromJson(json), reply);
}

TEST(ControlErrorText, EveryCaseRoundTrips) {
    const char* names[] = {
        "deviceUnavailable", "connectionFailed", "unconfirmedChange", "invalidInput", "busy",
        "appUnavailable"};
    // The enum values 0 to 5 must follow this order of names, so reordering either the enum or
    // this list fails the test.
    for (int i = 0; i < 6; ++i) {
        const auto error = static_cast<ControlError>(i);
        EXPECT_EQ(rawValue(error), QString::fromLatin1(names[i]));
        EXPECT_EQ(controlErrorFromRawValue(QString::fromLatin1(names[i])), error);
        EXPECT_EQ(controlErrorFromJson(toJson(error)), error);
    }
    // The raw lookup gives no value for an unknown or differently cased name, while the JSON
    // decoder throws for a non-string value.
    EXPECT_FALSE(controlErrorFromRawValue(QStringLiteral("BUSY")));
    EXPECT_THROW(controlErrorFromJson(QJsonValue(4)), JsonDecodeError);
    EXPECT_EQ(ControlException(ControlError::busy).error(), ControlError::busy);
}

} // namespace
} // namespace nimbral
