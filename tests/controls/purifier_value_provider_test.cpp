/*
 * Tests how the purifier value provider turns one device reply into the control's displayed value.
 * It covers which sensor keys give the particle and humidity readings, and how their numbers are
 * parsed and printed. It also covers when the purifier counts as available, judged from the age
 * and completeness of its reported state, and which status text each kind of failure shows. The
 * fixture builds snapshots of kSerial with both toggles reported, timed against a fake clock.
 * makeValue() is driven with crafted replies, and currentValue() through a bridge function that
 * records each request.
 */
#include "controls/purifier_value_provider.h"

#include "core/model/control_error.h"
#include "tests/controls/controls_fixtures.h"
#include "tests/support/fake_clock.h"
#include "tests/support/german_locale.h"

#include <gtest/gtest.h>

namespace nimbral::test {
namespace {

// The configured entity; when a value is available, its status shows this name rather than the
// snapshot's own name.
const PurifierEntity kBedroom{kSerial, QStringLiteral("Bedroom")};
// Unit appended to particle readings, leading space included; humidity gets " %" instead.
const QString kMicrogramsText = QStringLiteral(" \u00b5g/m\u00b3");
// Shown for readings when the reply holds no data for the purifier at all, as opposed to
// "Unavailable" for a reading that cannot be shown.
const QString kDashText = QStringLiteral("\u2014");

class PurifierValueProviderTest : public ::testing::Test {
protected:
    InstalledFakeClock time;
    // Snapshot timestamps are taken relative to this fake wall time.
    double now() const { return time.clock.wallNow(); }

    DeviceSnapshot purifier(QMap<QString, QString> sensors) const {
        // Power ON and auto OFF, reported at now, so the state is fresh and complete and only the
        // sensors vary between cases.
        return reportingSnapshot(kSerial, QStringLiteral("Name the app knows"),
                                 {{"fpwr", "ON"}, {"auto", "OFF"}}, std::move(sensors), now());
    }
    PurifierValue valueOf(const DeviceSnapshot& snapshot) const {
        // The reply holds just this one snapshot, and the value is asked for kBedroom.
        return PurifierValueProvider::makeValue(kBedroom, devicesReply({snapshot}));
    }
};

TEST_F(PurifierValueProviderTest, ReadingsFollowTheNumberRule) {
    struct Case {
        const char* what;
        QMap<QString, QString> sensors;
        QString pm25;
        QString humidity;
    };
    const QString unavailable = QStringLiteral("Unavailable");
    // For particles, p25r is tried before pm25, and humidity comes from hact. The first key whose
    // text parses decides, so a parsed -1 makes the reading Unavailable even when pm25 holds a
    // good value. Parsing rejects whitespace, trailing text, commas, empty text and out-of-range
    // values. Numbers print with six significant digits: 1234567 shows as 1.23457e+06, 12.50 as
    // 12.5 and 0.00001 as 1e-05.
    const Case cases[] = {
        {"plain numbers", {{"pm25", "12"}, {"hact", "45"}}, "12" + kMicrogramsText, "45 %"},
        {"an unparsed first key is skipped",
         {{"p25r", "INIT"}, {"pm25", "12"}},
         "12" + kMicrogramsText,
         unavailable},
        {"the first parsed key decides",
         {{"p25r", "-1"}, {"pm25", "12"}},
         unavailable,
         unavailable},
        {"p25r before pm25", {{"p25r", "7"}, {"pm25", "12"}}, "7" + kMicrogramsText, unavailable},
        {"leading zeros", {{"hact", "0045"}}, unavailable, "45 %"},
        {"leading white space does not parse", {{"hact", " 45"}}, unavailable, unavailable},
        {"trailing text does not parse", {{"hact", "45%"}}, unavailable, unavailable},
        {"empty does not parse", {{"p25r", ""}, {"pm25", "3"}}, "3" + kMicrogramsText, unavailable},
        {"six significant digits",
         {{"pm25", "1234567"}},
         "1.23457e+06" + kMicrogramsText,
         unavailable},
        {"trailing zeros dropped", {{"pm25", "12.50"}}, "12.5" + kMicrogramsText, unavailable},
        {"tiny numbers in exponent form",
         {{"pm25", "0.00001"}},
         "1e-05" + kMicrogramsText,
         unavailable},
        {"out of range does not parse",
         {{"p25r", "1e999"}, {"pm25", "8"}},
         "8" + kMicrogramsText,
         unavailable},
        {"infinite", {{"pm25", "inf"}}, unavailable, unavailable},
        {"not a number", {{"hact", "nan"}}, unavailable, unavailable},
        {"a comma is no decimal point", {{"hact", "45,5"}}, unavailable, unavailable},
        {"nothing reported", {}, unavailable, unavailable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const PurifierValue value = valueOf(purifier(c.sensors));
        EXPECT_EQ(value.pm25, c.pm25);
        EXPECT_EQ(value.humidity, c.humidity);
    }
}

TEST_F(PurifierValueProviderTest, ReadingsIgnoreTheProcessLocale) {
    // Under a locale whose decimal separator is a comma, "12.5" must still parse and "45,5" must
    // still fail.
    GermanLocale german;
    if (!german.active()) {
        GTEST_SKIP() << "de_DE.UTF-8 is not installed";
    }
    const PurifierValue value = valueOf(purifier({{"pm25", "12.5"}, {"hact", "45,5"}}));
    EXPECT_EQ(value.pm25, "12.5" + kMicrogramsText);
    EXPECT_EQ(value.humidity, QStringLiteral("Unavailable"));
}

TEST_F(PurifierValueProviderTest, AvailabilityAndStatusComeFromTheReportedState) {
    struct Case {
        const char* what;
        QMap<QString, QString> state;
        double stateAge;
        bool connected;
        bool available;
        bool power;
        bool autoMode;
    };
    // Available needs a connected snapshot, both fpwr and auto reported, and state no older than
    // 90 seconds (90 passes, 90.5 fails). Power and auto are read whether or not the purifier is
    // available, and only an exact "ON" counts as on.
    const Case cases[] = {
        {"fresh and complete", {{"fpwr", "ON"}, {"auto", "OFF"}}, 5, true, true, true, false},
        {"anything but ON is off", {{"fpwr", "OFF"}, {"auto", "on"}}, 5, true, true, false, false},
        {"auto never reported", {{"fpwr", "ON"}}, 5, true, false, true, false},
        {"power never reported", {{"auto", "ON"}}, 5, true, false, false, true},
        {"state 90 s old is fresh", {{"fpwr", "ON"}, {"auto", "ON"}}, 90, true, true, true, true},
        {"state over 90 s old", {{"fpwr", "ON"}, {"auto", "ON"}}, 90.5, true, false, true, true},
        {"disconnected", {{"fpwr", "ON"}, {"auto", "ON"}}, 5, false, false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DeviceSnapshot snapshot =
            reportingSnapshot(kSerial, QStringLiteral("Other"), c.state, {}, now(), c.stateAge);
        snapshot.connected = c.connected;
        const PurifierValue value = valueOf(snapshot);
        EXPECT_EQ(value.available, c.available);
        EXPECT_EQ(value.power, c.power);
        EXPECT_EQ(value.autoMode, c.autoMode);
        // The configured name, never the snapshot's own name or status text.
        EXPECT_EQ(value.status,
                  c.available ? QStringLiteral("Bedroom") : QStringLiteral("Unavailable"));
        // The configured entity passes through unchanged.
        EXPECT_EQ(value.purifier, kBedroom);
    }
}

TEST_F(PurifierValueProviderTest, StaleSensorsHideTheReadingsButNotTheToggles) {
    DeviceSnapshot snapshot = purifier({{"pm25", "12"}, {"hact", "45"}});
    // Sensor data 91 seconds old hides both readings, while availability depends on the state
    // alone, so the toggles stay usable.
    snapshot.sensorsAt = now() - 91;
    const PurifierValue value = valueOf(snapshot);
    EXPECT_TRUE(value.available);
    EXPECT_EQ(value.pm25, QStringLiteral("Unavailable"));
    EXPECT_EQ(value.humidity, QStringLiteral("Unavailable"));

    // Readings stay while sensor data is fresh, even when the state is not.
    snapshot.sensorsAt = now() - 5;
    // State 200 seconds old makes the purifier unavailable, yet the fresh sensors still show their
    // readings.
    snapshot.stateAt = now() - 200;
    const PurifierValue stale = valueOf(snapshot);
    EXPECT_FALSE(stale.available);
    EXPECT_EQ(stale.pm25, "12" + kMicrogramsText);
}

TEST_F(PurifierValueProviderTest, AnAnswerWithoutThePurifierSuggestsOpeningTheApp) {
    const DeviceSnapshot other =
        reportingSnapshot(QStringLiteral("NK6-EU-OTHER"), QStringLiteral("Office"),
                          {{"fpwr", "ON"}, {"auto", "ON"}}, {{"pm25", "3"}}, now());
    const DeviceSnapshot prefix = reportingSnapshot(kSerial.toLower(), QStringLiteral("Case"),
                                                    {{"fpwr", "ON"}, {"auto", "ON"}}, {}, now());
    // A deviceUnavailable failure, an empty listing and a listing with no exact serial match all
    // mean the app does not know the purifier. The status then asks to open the app, the toggles
    // are off and the readings are dashes.
    const ControlReply replies[] = {
        ControlReply::failure(ControlError::deviceUnavailable, QStringLiteral("Unknown.")),
        devicesReply({}), devicesReply({other, prefix}), // ids compare exactly
    };
    for (const ControlReply& reply : replies) {
        const PurifierValue value = PurifierValueProvider::makeValue(kBedroom, reply);
        EXPECT_EQ(value.purifier, kBedroom);
        EXPECT_FALSE(value.available);
        EXPECT_FALSE(value.power);
        EXPECT_FALSE(value.autoMode);
        EXPECT_EQ(value.status, QStringLiteral("Open Nimbral"));
        EXPECT_EQ(value.pm25, kDashText);
        EXPECT_EQ(value.humidity, kDashText);
    }
}

TEST_F(PurifierValueProviderTest, AnAppThatAnswersWithAFailureIsNotToldToBeOpened) {
    struct Case {
        ControlError error;
        const char* status;
    };
    // Only deviceUnavailable and appUnavailable point the user at opening the app; every other
    // failure shows Unavailable, and in all cases the readings are dashes.
    const Case cases[] = {
        {ControlError::invalidInput, "Unavailable"},
        {ControlError::unconfirmedChange, "Unavailable"},
        {ControlError::connectionFailed, "Unavailable"},
        {ControlError::busy, "Unavailable"},
        {ControlError::deviceUnavailable, "Open Nimbral"},
        {ControlError::appUnavailable, "Open Nimbral"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(rawValue(c.error).toStdString());
        const PurifierValue value =
            PurifierValueProvider::makeValue(kBedroom, ControlReply::failure(c.error));
        EXPECT_EQ(value.purifier, kBedroom);
        EXPECT_FALSE(value.available);
        EXPECT_EQ(value.status, QString::fromUtf8(c.status));
        EXPECT_EQ(value.pm25, kDashText);
        EXPECT_EQ(value.humidity, kDashText);
    }
}

TEST_F(PurifierValueProviderTest, TheFirstMatchingSnapshotCounts) {
    const DeviceSnapshot first = purifier({{"pm25", "1"}});
    DeviceSnapshot second = purifier({{"pm25", "2"}});
    // The second snapshot differs in both power and pm25, so each field shows which snapshot was
    // used.
    second.state[QStringLiteral("fpwr")] = QStringLiteral("OFF");
    const PurifierValue value =
        PurifierValueProvider::makeValue(kBedroom, devicesReply({first, second}));
    EXPECT_TRUE(value.power);
    EXPECT_EQ(value.pm25, "1" + kMicrogramsText);
}

TEST_F(PurifierValueProviderTest, CurrentValueAsksOnceAndTurnsEveryFailureIntoAValue) {
    QList<ControlRequest> sent;
    const DeviceSnapshot snapshot = purifier({{"hact", "40"}});
    // Records each request and always replies with the one snapshot.
    const PurifierValueProvider answering([&](const ControlRequest& request) {
        sent.append(request);
        return devicesReply({snapshot});
    });

    // An empty configuration sends nothing and asks the user to choose a purifier.
    const PurifierValue none = answering.currentValue(PurifierConfiguration{});
    EXPECT_TRUE(sent.isEmpty());
    EXPECT_FALSE(none.purifier.has_value());
    EXPECT_FALSE(none.available);
    EXPECT_EQ(none.status, QStringLiteral("Choose a purifier"));
    EXPECT_EQ(none.pm25, kDashText);
    EXPECT_EQ(none.humidity, kDashText);

    // A configured purifier costs exactly one get_device_state request for its serial, not a full
    // listing.
    const PurifierValue configured = answering.currentValue(PurifierConfiguration{kBedroom});
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0],
              (ControlRequest{QStringLiteral("get_device_state"), kSerial, {}, {}, {}, {}, {}}));
    EXPECT_EQ(configured.status, QStringLiteral("Bedroom"));
    EXPECT_EQ(configured.humidity, QStringLiteral("40 %"));

    // Knowing only the serial, the name comes from the same answer.
    const PurifierValue bySerial = answering.currentValue(kSerial);
    // The serial-only overload also sends exactly one request.
    EXPECT_EQ(sent.size(), 2);
    EXPECT_EQ(bySerial.status, QStringLiteral("Name the app knows"));
    EXPECT_EQ(bySerial.purifier, (PurifierEntity{kSerial, QStringLiteral("Name the app knows")}));

    // Throws as an unreachable app would; both overloads must turn that into the open-the-app
    // value instead of letting it escape.
    const PurifierValueProvider failing([](const ControlRequest&) -> ControlReply {
        throw ControlException(ControlError::appUnavailable);
    });
    for (const PurifierValue& value :
         {failing.currentValue(PurifierConfiguration{kBedroom}), failing.currentValue(kSerial)}) {
        EXPECT_EQ(value.status, QStringLiteral("Open Nimbral"));
        EXPECT_FALSE(value.available);
        EXPECT_EQ(value.pm25, kDashText);
        EXPECT_EQ(value.humidity, kDashText);
    }
}

TEST_F(PurifierValueProviderTest, PreviewTogglesLookEnabledAndOff) {
    // The preview looks enabled (available) with both toggles off, shows the choose-a-purifier
    // status and dashes for readings.
    const PurifierValue preview = PurifierValueProvider::previewValue({kBedroom});
    EXPECT_EQ(preview.purifier, kBedroom);
    EXPECT_TRUE(preview.available);
    EXPECT_FALSE(preview.power);
    EXPECT_FALSE(preview.autoMode);
    EXPECT_EQ(preview.status, QStringLiteral("Choose a purifier"));
    EXPECT_EQ(preview.pm25, kDashText);
    EXPECT_EQ(preview.humidity, kDashText);
    // Off, because the preview is available and the toggle state passed in is off.
    EXPECT_EQ(PurifierValueProvider::toggleValueLabel(false, preview, QStringLiteral("power")).text,
              QStringLiteral("Off"));
}

TEST_F(PurifierValueProviderTest, ToggleLabelShowsTheStateOnlyWhileAvailable) {
    struct Case {
        bool isOn;
        bool available;
        const char* text;
    };
    // The label shows On or Off only while available and Unavailable otherwise, whatever isOn
    // says; the symbol passes through in every case.
    const Case cases[] = {
        {true, true, "On"},
        {false, true, "Off"},
        {true, false, "Unavailable"},
        {false, false, "Unavailable"},
    };
    for (const Case& c : cases) {
        PurifierValue value;
        value.available = c.available;
        value.status = QStringLiteral("Unavailable");
        const ToggleValueLabel label =
            PurifierValueProvider::toggleValueLabel(c.isOn, value, QStringLiteral("wind"));
        EXPECT_EQ(label.text, QString::fromLatin1(c.text)) << c.isOn << c.available;
        EXPECT_EQ(label.symbol, QStringLiteral("wind"));
    }
}

} // namespace
} // namespace nimbral::test
