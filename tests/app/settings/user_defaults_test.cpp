/*
 * Checks the persistent settings store kept in an INI file in a scratch folder. The fixture puts
 * values in place either through QSettings, as another writer would, or as raw INI text, and then
 * opens UserDefaults on the same file. One table-driven test runs each reader against well-formed,
 * boundary and malformed values, and checks that no read, not even of a value it rejects, changes
 * the file's bytes. A second test writes every key, reopens the file as a later launch would, and
 * checks the values read back, their storage as JSON text, and the removal calls.
 */
#include "app/coordinator/settings/user_defaults.h"

#include "core/util/dates.h"
#include "tests/support/scratch_dir.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QStringList>
#include <QVariant>

#include <gtest/gtest.h>

#include <functional>
#include <variant>

namespace nimbral {
namespace {

using test::ScratchDir;
using Status = UserDefaults::StoredPresets::Status;

// Builds one preset as JSON text with a fixed id and request. QString::arg fills %1 with the
// device ID and %2 with the title, unescaped, so callers pass plain text; for example, ("Night",
// "") gives a preset whose deviceID is the empty string, which the table expects to be unreadable.
QString storedPresetJson(const QString& title, const QString& deviceID = QStringLiteral("AB-1")) {
    return QStringLiteral(R"({"id":"8F0C2F38-9C8A-4E0B-9D3B-0C6B6A1B2C3D","deviceID":"%1",)"
                          R"("title":"%2","requests":[{"action":"set_power","enabled":true}]})")
        .arg(deviceID, title);
}

// presetList(2) gives "[{…"P0"…},{…"P1"…}]"; the table uses 30 and 31 to probe the upper limit on
// the number of stored presets.
QString presetList(int count) {
    QStringList items;
    for (int i = 0; i < count; ++i) {
        items.append(storedPresetJson(QStringLiteral("P%1").arg(i)));
    }
    return QLatin1Char('[') + items.join(QLatin1Char(',')) + QLatin1Char(']');
}

class UserDefaultsTest : public ::testing::Test {
protected:
    // Every helper and every UserDefaults in these tests works on this one file inside the
    // fixture's scratch folder.
    QString file() const { return dir_.file(QStringLiteral("nimbral.conf")); }

    // Stores a value as another writer of the file would, with any type QSettings keeps.
    void store(const char* key, const QVariant& value) {
        QSettings settings(file(), QSettings::IniFormat);
        settings.setValue(QLatin1String(key), value);
        // sync() pushes the value to disk before returning, so the reader opened next sees it.
        settings.sync();
    }
    // Writes the INI file by hand, for forms no QSettings writer produces.
    void writeRaw(const QByteArray& text) {
        QFile out(file());
        // Truncate, so no text from an earlier case survives past the end of the new content.
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(text);
    }
    QByteArray bytes() const {
        QFile in(file());
        // A missing file reads as empty bytes, so the before and after comparison still works when
        // a case leaves no file.
        return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
    }

    ScratchDir dir_;
};

// Every reader against one table of stored values: what a reader makes of each, and that no
// read rewrites the file.
TEST_F(UserDefaultsTest, ReadsEachKeyByItsRule) {
    using Expectation = std::function<void(const UserDefaults&)>;
    struct Case {
        const char* name;
        const char* key;
        // A QVariant case goes through store(); a QByteArray case replaces the whole file through
        // writeRaw().
        std::variant<QVariant, QByteArray> stored; // a value, or a whole INI file
        Expectation expect;
    };
    // Each factory captures its expected values by copy and returns a check closure, so
    // expectations for different readers share the one Expectation type in the table.
    const auto presets = [](Status status, qsizetype count = 0) -> Expectation {
        return [=](const UserDefaults& defaults) {
            const UserDefaults::StoredPresets read = defaults.controlPresets();
            EXPECT_EQ(read.status, status);
            EXPECT_EQ(read.presets.size(), count);
        };
    };
    const auto preferences = [](QMap<QString, QString> expected) -> Expectation {
        return [=](const UserDefaults& defaults) {
            EXPECT_EQ(defaults.connectionPreferences(), expected);
        };
    };
    const auto serial = [](std::optional<QString> expected) -> Expectation {
        return [=](const UserDefaults& defaults) {
            EXPECT_EQ(defaults.selectedSerial(), expected);
        };
    };
    const auto lastSent = [](QMap<QString, double> expected) -> Expectation {
        return [=](const UserDefaults& defaults) {
            EXPECT_EQ(defaults.airAlertLastSent(), expected);
        };
    };
    const auto alerts = [](std::optional<double> threshold) -> Expectation {
        return [=](const UserDefaults& defaults) {
            const std::optional<AirAlertSettings> settings = defaults.airAlertSettings();
            ASSERT_EQ(settings.has_value(), threshold.has_value());
            if (threshold) {
                EXPECT_EQ(settings->threshold, *threshold);
            }
        };
    };
    // Used only to check that a complete alert object decodes; the threshold, 50.5, is the field
    // compared.
    const QString alertJson = QStringLiteral(
        R"({"particles":true,"filters":false,"threshold":50.5,"sustainedMinutes":10,)"
        R"("filterPercent":10,"quietHours":true,"quietStart":22,"quietEnd":8})");
    // Stored dates count seconds from 2001 while the reader returns seconds from 1970, so a stored
    // 0 reads back as this constant and a stored 86400.5 reads back as this constant plus 86400.5.
    const double at2001 = kSecondsFrom1970To2001;

    // The limits these cases pin down: 30 presets load and 31 are unreadable, as is a title of 61
    // characters or an empty device ID. A key holding some other key's value reads as absent, not
    // unreadable. In the raw INI case, the unquoted "a, b" is what QSettings reads as a string
    // list, so it is not text. A single non-string preference or a single non-number date empties
    // the whole map, while a preference string such as "sideways" is kept as it is.
    const std::vector<Case> cases = {
        // controlPresets
        {"presets missing", "selectedSerial", QVariant(QStringLiteral("X")),
         presets(Status::absent)},
        {"presets empty list", "controlPresets", QVariant(QStringLiteral("[]")),
         presets(Status::loaded)},
        {"presets one", "controlPresets",
         QVariant(QLatin1Char('[') + storedPresetJson("Night") + "]"), presets(Status::loaded, 1)},
        {"presets thirty", "controlPresets", QVariant(presetList(30)), presets(Status::loaded, 30)},
        {"presets thirty-one", "controlPresets", QVariant(presetList(31)),
         presets(Status::unreadable)},
        {"presets title of 61", "controlPresets",
         QVariant(QLatin1Char('[') + storedPresetJson(QString(61, QLatin1Char('x'))) + "]"),
         presets(Status::unreadable)},
        {"presets empty device", "controlPresets",
         QVariant(QLatin1Char('[') + storedPresetJson("Night", "") + "]"),
         presets(Status::unreadable)},
        {"presets an object", "controlPresets", QVariant(QStringLiteral("{}")),
         presets(Status::unreadable)},
        {"presets not JSON", "controlPresets", QVariant(QStringLiteral("[{")),
         presets(Status::unreadable)},
        {"presets empty text", "controlPresets", QVariant(QStringLiteral("")),
         presets(Status::unreadable)},
        {"presets a number", "controlPresets", QVariant(7), presets(Status::unreadable)},
        {"presets a list", "controlPresets", QByteArray("[General]\ncontrolPresets=a, b\n"),
         presets(Status::unreadable)},
        // selectedSerial
        {"serial text", "selectedSerial", QVariant(QStringLiteral("NK6-EU-AB_1")),
         serial(QStringLiteral("NK6-EU-AB_1"))},
        {"serial with comma", "selectedSerial", QVariant(QStringLiteral("A, B")),
         serial(QStringLiteral("A, B"))},
        {"serial empty", "selectedSerial", QVariant(QStringLiteral("")), serial(QString())},
        {"serial missing", "controlPresets", QVariant(QStringLiteral("[]")), serial(std::nullopt)},
        {"serial number", "selectedSerial", QVariant(42), serial(std::nullopt)},
        {"serial list", "selectedSerial", QVariant(QStringList{"A", "B"}), serial(std::nullopt)},
        {"serial bytes", "selectedSerial", QVariant(QByteArray("A")), serial(std::nullopt)},
        // connectionPreferences
        {"preferences object", "connectionPreferences",
         QVariant(QStringLiteral(R"({"A":"cloud","B":"automatic","C":"sideways"})")),
         preferences({{"A", "cloud"}, {"B", "automatic"}, {"C", "sideways"}})},
        {"preferences one number", "connectionPreferences",
         QVariant(QStringLiteral(R"({"A":"cloud","B":1})")), preferences({})},
        {"preferences one null", "connectionPreferences",
         QVariant(QStringLiteral(R"({"A":"cloud","B":null})")), preferences({})},
        {"preferences an array", "connectionPreferences", QVariant(QStringLiteral(R"(["cloud"])")),
         preferences({})},
        {"preferences not JSON", "connectionPreferences", QVariant(QStringLiteral("{A:cloud}")),
         preferences({})},
        {"preferences raw control character", "connectionPreferences",
         QVariant(QStringLiteral("{\"A\":\"clo\x01ud\"}")), preferences({})},
        {"preferences not text", "connectionPreferences", QVariant(true), preferences({})},
        // airAlertSettings
        {"alerts decoded", "airAlertSettings", QVariant(alertJson), alerts(50.5)},
        {"alerts key missing", "airAlertSettings",
         QVariant(QStringLiteral(R"({"particles":true})")), alerts(std::nullopt)},
        {"alerts not text", "airAlertSettings", QVariant(3), alerts(std::nullopt)},
        // airAlertLastSent
        {"last sent dates", "airAlertLastSent",
         QVariant(QStringLiteral(R"({"pm25:A":0,"filter:B":86400.5})")),
         lastSent({{"pm25:A", at2001}, {"filter:B", at2001 + 86400.5}})},
        {"last sent one text", "airAlertLastSent",
         QVariant(QStringLiteral(R"({"pm25:A":0,"filter:B":"yesterday"})")), lastSent({})},
        {"last sent array", "airAlertLastSent", QVariant(QStringLiteral("[0]")), lastSent({})},
        {"last sent not text", "airAlertLastSent", QVariant(1.5), lastSent({})},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from no file, so nothing from the previous case is read.
        QFile::remove(file());
        if (const QVariant* value = std::get_if<QVariant>(&c.stored)) {
            store(c.key, *value);
        } else {
            writeRaw(std::get<QByteArray>(c.stored));
        }
        // The bytes before any UserDefaults opens the file, for the no-write-back check.
        const QByteArray before = bytes();
        {
            // Scoped so that UserDefaults is destroyed, and anything it would write on destruction
            // is on disk, before the bytes are compared.
            UserDefaults defaults(file());
            c.expect(defaults);
            // Every other reader too: none of them may write back what it could not use.
            defaults.controlPresets();
            defaults.selectedSerial();
            defaults.connectionPreferences();
            defaults.airAlertSettings();
            defaults.airAlertLastSent();
            // Forces out any pending write, so a reader that wrote back would show up in the
            // comparison.
            defaults.sync();
        }
        EXPECT_EQ(bytes(), before);
    }
}

TEST_F(UserDefaultsTest, WritesJsonTextThatReadsBack) {
    AirAlertSettings settings;
    settings.particles = true;
    settings.threshold = 12.25;
    settings.quietStart = 23;
    // Seconds since 1970 with a half second, which must survive the change to storage counted from
    // 2001 and back.
    const QMap<QString, double> sent = {{"pm25:A", 1'800'000'000.5}, {"filter:B", 1'700'000'000}};
    // The preset is parsed from the same JSON form that is stored, with an ampersand in the title
    // to check that it round-trips.
    const QList<ControlPreset> presets = QList<ControlPreset>{ControlPreset::fromJson(
        QJsonDocument::fromJson(storedPresetJson(QStringLiteral("Bed & Bath")).toUtf8()).object())};
    {
        UserDefaults defaults(file());
        defaults.setControlPresets(presets);
        // A comma and a space in the serial, and a slash in a preference key, must come back
        // unchanged.
        defaults.setSelectedSerial(QStringLiteral("AB, 1"));
        defaults.setConnectionPreferences({{"A", "cloud"}, {"B/1", "automatic"}});
        defaults.setAirAlertSettings(settings);
        defaults.setAirAlertLastSent(sent);
        defaults.sync();
    }
    // Another process (or a later launch) reads the same values.
    UserDefaults defaults(file());
    const UserDefaults::StoredPresets read = defaults.controlPresets();
    ASSERT_EQ(read.status, Status::loaded);
    ASSERT_EQ(read.presets.size(), 1);
    EXPECT_EQ(read.presets.front().title, QStringLiteral("Bed & Bath"));
    EXPECT_EQ(read.presets.front().requests, presets.front().requests);
    EXPECT_EQ(defaults.selectedSerial(), QStringLiteral("AB, 1"));
    EXPECT_EQ(defaults.connectionPreferences(),
              (QMap<QString, QString>{{"A", "cloud"}, {"B/1", "automatic"}}));
    EXPECT_EQ(defaults.airAlertSettings(), settings);
    EXPECT_EQ(defaults.airAlertLastSent(), sent);

    // Stored as JSON text, the dates as seconds since 2001.
    QSettings raw(file(), QSettings::IniFormat);
    const QJsonObject stored =
        QJsonDocument::fromJson(raw.value("airAlertLastSent").toString().toUtf8()).object();
    // 1,800,000,000.5 seconds since 1970 is stored minus the 1970-to-2001 offset.
    EXPECT_EQ(stored.value("pm25:A").toDouble(), 1'800'000'000.5 - kSecondsFrom1970To2001);
    // The preference map is stored as a string holding JSON, not as a QSettings map type.
    EXPECT_EQ(raw.value("connectionPreferences").typeId(), QMetaType::QString);

    // Forgetting: presets and alert memory go, an empty preference map is written.
    defaults.removeControlPresets();
    defaults.removeAirAlertLastSent();
    // An empty map is still written, as "{}", rather than removing the key; selectedSerial is
    // untouched by these calls.
    defaults.setConnectionPreferences({});
    defaults.sync();
    EXPECT_EQ(defaults.controlPresets().status, Status::absent);
    EXPECT_TRUE(defaults.airAlertLastSent().isEmpty());
    QSettings after(file(), QSettings::IniFormat);
    EXPECT_EQ(after.value("connectionPreferences").toString(), QStringLiteral("{}"));
    EXPECT_FALSE(after.contains("controlPresets"));
    EXPECT_EQ(after.value("selectedSerial").toString(), QStringLiteral("AB, 1"));
}

} // namespace
} // namespace nimbral
