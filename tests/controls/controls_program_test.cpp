// The real program against a stand-in app on the bridge socket, read from its pipe as a
// panel reads it.
#include "core/model/control_error.h"
#include "core/util/clock.h"
#include "tests/controls/app_answers.h"
#include "tests/controls/controls_fixtures.h"
#include "tests/controls/controls_process.h"
#include "tests/mcp/bridge_scratch.h"
#include "tests/support/german_locale.h"

#include <QJsonArray>
#include <QLocalServer>
#include <QLocalSocket>

#include <gtest/gtest.h>

namespace nimbral::test {
namespace {

// A line that does not parse is recorded as a failure along with its text; the empty object then
// returned also makes the later equality check fail.
QJsonObject jsonLine(const QByteArray& line) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(line, &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << line.toStdString();
    return document.object();
}

// Builds the object a Waybar custom module reads, with the same word in class and alt:
// waybar("Power: On", "Bedroom", "on") sets both to "on".
QJsonObject waybar(const QString& text, const QString& tooltip, const QString& word) {
    return QJsonObject{{"text", text}, {"tooltip", tooltip}, {"class", word}, {"alt", word}};
}

// Each test gets its own BridgeScratch. A FakeApp listens on its socketPath, and the program runs
// with its environment, so runs from different tests never meet.
class ControlsProgramPeerTest : public ::testing::Test {
protected:
    ControlsProgramPeerTest() {
        // No session bus: these runs must neither need one nor reach another test's.
        environment = scratch.environment();
        // The address names a path inside the scratch runtime directory that nothing here listens
        // on, so any attempt to reach a bus fails.
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                           QStringLiteral("unix:path=") + scratch.runtimeDir() +
                               QStringLiteral("/no-bus"));
    }

    // Uses the fixture's environment as it is at the call, so a test may add variables first, as
    // the locale test does with LC_ALL.
    ControlsRun run(const QStringList& arguments) { return runControls(arguments, environment); }

    // Serial kSerial named Bedroom, stamped now, with PM2.5 at 12 and humidity at "0045", which
    // the value test expects to show as "Humidity: 45 %".
    DeviceSnapshot bedroom(QMap<QString, QString> state) const {
        return reportingSnapshot(kSerial, QStringLiteral("Bedroom"), std::move(state),
                                 {{"p25r", "INIT"}, {"pm25", "12"}, {"hact", "0045"}}, wallNow());
    }

    BridgeScratch scratch;
    QProcessEnvironment environment;
};

TEST_F(ControlsProgramPeerTest, ValueLinesOfAReportingPurifier) {
    FakeApp app(scratch.socketPath());
    const DeviceSnapshot snapshot = bedroom({{"fpwr", "ON"}, {"auto", "OFF"}});
    // Every request, whatever its action, gets the same reply line carrying this one snapshot.
    app.setResponder(
        [&](const QByteArray&) { return FakeApp::replyLine(devicesReply({snapshot})); });
    struct Case {
        const char* control;
        QByteArray line;
        QJsonObject json;
    };
    const Case cases[] = {
        {"power", "Power: On", waybar("Power: On", "Bedroom", "on")},
        {"auto", "Auto: Off", waybar("Auto: Off", "Bedroom", "off")},
        {"pm25", "PM2.5: 12" + kMicrograms,
         waybar(QString::fromUtf8("PM2.5: 12" + kMicrograms), "Bedroom", "ok")},
        {"humidity", "Humidity: 45 %", waybar("Humidity: 45 %", "Bedroom", "ok")},
        {"open", "Open Nimbral",
         waybar("Open Nimbral", "Open Nimbral to pair a purifier or restore local control.",
                "open")},
    };
    // Each value control runs twice, plain and with --json, so the count rises by 2 per case: 2,
    // 4, 6, 8 after humidity, and still 8 after open.
    qsizetype expectedRequests = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.control);
        const QString control = QString::fromLatin1(c.control);
        const ControlsRun plain = run({"value", control, "--serial", kSerial});
        EXPECT_EQ(plain.exitCode, 0);
        EXPECT_EQ(plain.lines, QList<QByteArray>{c.line});
        const ControlsRun json = run({"value", "--json", control, "--serial", kSerial});
        EXPECT_EQ(json.exitCode, 0);
        ASSERT_EQ(json.lines.size(), 1);
        EXPECT_EQ(jsonLine(json.lines[0]), c.json);
        // One request per value; the open control asks nothing.
        expectedRequests += control == QLatin1String("open") ? 0 : 2;
        EXPECT_EQ(app.requests().size(), expectedRequests);
    }
    // Every request recorded must be a state read for kSerial; no listing or change is sent by
    // value.
    for (const QJsonObject& request : requestObjects(app)) {
        EXPECT_EQ(request, (QJsonObject{{"action", "get_device_state"}, {"deviceID", kSerial}}));
    }
}

// With no serial, value still prints a placeholder, set fails with exit 1 and a configuration
// hint, toggle exits 4, and the app gets no request at all.
TEST_F(ControlsProgramPeerTest, WithoutASerialNothingIsAsked) {
    FakeApp app(scratch.socketPath());
    const ControlsRun power = run({"value", "power", "--json"});
    EXPECT_EQ(jsonLine(power.lines.value(0)),
              waybar("Power: Choose a purifier", "Choose a purifier", "disabled"));
    const ControlsRun humidity = run({"value", "humidity"});
    EXPECT_EQ(humidity.lines, QList<QByteArray>{"Humidity: " + kDash});
    const ControlsRun set = run({"set", "power", "on"});
    EXPECT_EQ(set.exitCode, 1);
    EXPECT_EQ(set.standardError, "Choose a purifier in this control's configuration.\n");
    const ControlsRun toggle = run({"toggle", "auto"});
    EXPECT_EQ(toggle.exitCode, 4);
    EXPECT_EQ(toggle.standardError, "Choose a purifier\n");
    EXPECT_TRUE(app.requests().isEmpty());
}

TEST_F(ControlsProgramPeerTest, AnUnknownSerialShowsOpenNimbralAndIsRefused) {
    FakeApp app(scratch.socketPath());
    // Only another serial is reported, so kSerial is unknown to the app.
    const DeviceSnapshot other =
        reportingSnapshot(QStringLiteral("NK6-EU-OTHER"), QStringLiteral("Office"),
                          {{"fpwr", "ON"}, {"auto", "ON"}}, {}, wallNow());
    app.setResponder(answersByAction({
        {"get_device_state",
         [&] {
             return devicesReply({other});
         }},
        {"set_power",
         [] {
             return ControlReply::failure(ControlError::deviceUnavailable,
                                          QStringLiteral("Choose a paired purifier from "
                                                         "list_devices."));
         }},
    }));
    // An unknown serial reads as Open Nimbral. set passes the app's own failure message to
    // standard error with exit 3, unlike the exit 2 used when no app answers.
    EXPECT_EQ(run({"value", "power", "--serial", kSerial}).lines,
              QList<QByteArray>{"Power: Open Nimbral"});
    const ControlsRun json = run({"value", "pm25", "--serial", kSerial, "--json"});
    EXPECT_EQ(jsonLine(json.lines.value(0)),
              waybar(QString::fromUtf8("PM2.5: " + kDash), "Open Nimbral", "unavailable"));

    const ControlsRun set = run({"set", "power", "off", "--serial", kSerial});
    EXPECT_EQ(set.exitCode, 3);
    EXPECT_EQ(set.standardError, "Choose a paired purifier from list_devices.\n");
    EXPECT_TRUE(set.lines.isEmpty());

    // toggle reads the state first; with kSerial missing from the reply, it exits 4 with the label
    // on standard error and sends no change.
    const qsizetype before = app.requests().size();
    const ControlsRun toggle = run({"toggle", "power", "--serial", kSerial});
    EXPECT_EQ(toggle.exitCode, 4);
    EXPECT_EQ(toggle.standardError, "Open Nimbral\n");
    // The state was read; no change was sent.
    ASSERT_EQ(app.requests().size(), before + 1);
    EXPECT_EQ(requestObjects(app).back().value("action"), "get_device_state");
}

// No FakeApp exists here, so nothing listens on the socket. Readings show a dash, power and auto
// show Open Nimbral, list is empty with exit 0 ("[]" as JSON), and set exits 2.
TEST_F(ControlsProgramPeerTest, WithTheAppAbsent) {
    EXPECT_EQ(run({"value", "pm25", "--serial", kSerial}).lines,
              QList<QByteArray>{"PM2.5: " + kDash});
    EXPECT_EQ(run({"value", "auto", "--serial", kSerial}).lines,
              QList<QByteArray>{"Auto: Open Nimbral"});
    const ControlsRun list = run({"list"});
    EXPECT_EQ(list.exitCode, 0);
    EXPECT_TRUE(list.lines.isEmpty());
    EXPECT_EQ(run({"list", "--json"}).lines, QList<QByteArray>{"[]"});
    const ControlsRun set = run({"set", "auto", "on", "--serial", kSerial});
    EXPECT_EQ(set.exitCode, 2);
    EXPECT_EQ(set.standardError, "Open Nimbral on this computer to use purifier controls.\n");
    EXPECT_EQ(run({"toggle", "auto", "--serial", kSerial}).exitCode, 4);
}

TEST_F(ControlsProgramPeerTest, BrokenAnswersCountAsAnUnreachableApp) {
    struct Case {
        const char* what;
        QByteArray bytes;
    };
    // The cases are: text that is not JSON, no bytes, an empty line, a reply without its line
    // feed, a line of 65,536 bytes plus a feed, and a JSON array where an object belongs. Each
    // must read exactly like an absent app.
    const Case cases[] = {
        {"garbage", "not json at all\n"},
        {"no answer", ""},
        {"an empty line", "\n"},
        {"unterminated", R"({"devices":[]})"},
        {"a line of 65,536 bytes", QByteArray(65536, 'x') + '\n'},
        {"a reply that is not an object", "[1,2]\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh FakeApp per case on the same path means only this case's responder answers; the
        // last one is destroyed at the end of each iteration.
        FakeApp app(scratch.socketPath());
        app.setResponder([&](const QByteArray&) { return c.bytes; });
        EXPECT_EQ(run({"value", "power", "--serial", kSerial}).lines,
                  QList<QByteArray>{"Power: Open Nimbral"});
        const ControlsRun set = run({"set", "power", "on", "--serial", kSerial});
        EXPECT_EQ(set.exitCode, 2);
        EXPECT_EQ(set.standardError, "Open Nimbral on this computer to use purifier controls.\n");
    }
}

TEST_F(ControlsProgramPeerTest, WrongArgumentsSendNothing) {
    FakeApp app(scratch.socketPath());
    // Each list must be refused with exit 64, nothing on standard output and a usage text on
    // standard error. They include a repeated or empty --serial, --interval outside watch,
    // negative, fractional, non-numeric or huge intervals, --json on set, and toggle with a value.
    const QStringList cases[] = {
        {},
        {"bogus"},
        {"value"},
        {"value", "speed"},
        {"value", "power", "extra"},
        {"value", "power", "--interval", "5"},
        {"value", "power", "--serial"},
        {"value", "power", "--serial", ""},
        {"value", "power", "--serial", "A", "--serial", "B"},
        {"value", "power", "--verbose"},
        {"watch", "pm25", "--interval", "-1"},
        {"watch", "pm25", "--interval", "1.5"},
        {"watch", "pm25", "--interval", "soon"},
        {"watch", "pm25", "--interval", "99999999999"},
        {"set", "power"},
        {"set", "power", "yes", "--serial", "A"},
        {"set", "pm25", "on", "--serial", "A"},
        {"set", "power", "on", "--json", "--serial", "A"},
        {"toggle", "open", "--serial", "A"},
        {"toggle", "power", "on", "--serial", "A"},
        {"list", "A", "--default"},
        {"list", "--serial", "A"},
        {"open", "now"},
    };
    for (const QStringList& arguments : cases) {
        SCOPED_TRACE(arguments.join(' ').toStdString());
        const ControlsRun result = run(arguments);
        EXPECT_EQ(result.exitCode, 64);
        EXPECT_TRUE(result.lines.isEmpty());
        EXPECT_TRUE(result.standardError.startsWith("nimbral-controls: "));
        EXPECT_TRUE(result.standardError.contains("Usage: nimbral-controls"));
    }
    EXPECT_TRUE(app.requests().isEmpty());
}

TEST_F(ControlsProgramPeerTest, HelpShowsTheGalleryAndTheIntents) {
    const ControlsRun help = run({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    // The lines are joined back with line feeds, so each expected phrase is searched across the
    // whole help text.
    const QByteArray text = help.lines.join('\n');
    for (const char* expected :
         {"Purifier Power", "Turn a paired purifier on or off while Nimbral is running.",
          "Purifier Auto Mode", "PM2.5 Reading", "Humidity Reading", "nimbral.open", "Power: Off",
          "Set purifier auto mode", "Choose a purifier"}) {
        EXPECT_TRUE(text.contains(expected)) << expected;
    }
}

TEST_F(ControlsProgramPeerTest, SetAndToggleSendOneChangeSilently) {
    FakeApp app(scratch.socketPath());
    DeviceSnapshot snapshot = bedroom({{"fpwr", "ON"}, {"auto", "OFF"}});
    // Each change is answered with the current snapshot, so the state stays fpwr ON and auto OFF.
    // That makes toggle power send false and toggle auto send true.
    app.setResponder(answersByAction({
        {"get_device_state",
         [&] {
             return devicesReply({snapshot});
         }},
        {"set_power",
         [&] {
             return devicesReply({snapshot});
         }},
        {"set_auto_mode",
         [&] {
             return devicesReply({snapshot});
         }},
    }));
    struct Case {
        QStringList arguments;
        QJsonObject change;
    };
    const Case cases[] = {
        {{"set", "power", "on", "--serial", kSerial},
         {{"action", "set_power"}, {"deviceID", kSerial}, {"enabled", true}}},
        {{"set", "auto", "off", "--serial", kSerial},
         {{"action", "set_auto_mode"}, {"deviceID", kSerial}, {"enabled", false}}},
        // The opposite of what the purifier reports.
        {{"toggle", "power", "--serial", kSerial},
         {{"action", "set_power"}, {"deviceID", kSerial}, {"enabled", false}}},
        {{"toggle", "auto", "--serial", kSerial},
         {{"action", "set_auto_mode"}, {"deviceID", kSerial}, {"enabled", true}}},
    };
    // Each run must exit 0 and print nothing on either stream, and the last request it sends must
    // be the expected change.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        const qsizetype before = app.requests().size();
        const ControlsRun result = run(c.arguments);
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_TRUE(result.lines.isEmpty());
        EXPECT_TRUE(result.standardError.isEmpty()) << result.standardError.toStdString();
        // At least one new request must arrive before the last one is compared.
        ASSERT_GT(app.requests().size(), before);
        EXPECT_EQ(requestObjects(app).back(), c.change);
    }

    // A stale purifier's toggle is disabled: nothing is sent.
    snapshot.stateAt = wallNow() - 120;
    const qsizetype before = app.requests().size();
    const ControlsRun stale = run({"toggle", "power", "--serial", kSerial});
    EXPECT_EQ(stale.exitCode, 4);
    EXPECT_EQ(stale.standardError, "Unavailable\n");
    // The one new request is the state read; no change follows it.
    EXPECT_EQ(app.requests().size(), before + 1);
}

TEST_F(ControlsProgramPeerTest, ListShowsIdsAndNames) {
    FakeApp app(scratch.socketPath());
    // The first name holds a tab, a line feed and an escape byte. Plain output turns each into a
    // space, so it prints as "Bed room  [31m", while JSON keeps the name unchanged.
    QList<DeviceSnapshot> listed{
        reportingSnapshot("A-1", QStringLiteral("Bed\troom\n\x1b[31m"), {}, {}, wallNow()),
        reportingSnapshot("B-2", QStringLiteral("Office"), {}, {}, wallNow()),
    };
    // listed is captured by reference, so removeFirst below changes every later reply.
    app.setResponder([&](const QByteArray&) { return FakeApp::replyLine(devicesReply(listed)); });

    EXPECT_EQ(run({"list"}).lines, (QList<QByteArray>{"A-1\tBed room  [31m", "B-2\tOffice"}));
    EXPECT_EQ(QJsonDocument::fromJson(run({"list", "--json"}).lines.value(0)).array(),
              (QJsonArray{QJsonObject{{"id", "A-1"}, {"name", "Bed\troom\n\x1b[31m"}},
                          QJsonObject{{"id", "B-2"}, {"name", "Office"}}}));
    // Ids given as arguments come out in the order given, and an id the app does not report is
    // named "Purifier".
    EXPECT_EQ(run({"list", "C-3", "B-2"}).lines,
              (QList<QByteArray>{"C-3\tPurifier", "B-2\tOffice"}));
    EXPECT_TRUE(run({"list", "--default"}).lines.isEmpty()); // two paired: no default
    listed.removeFirst();
    // With one purifier left, --default lists that one.
    EXPECT_EQ(run({"list", "--default", "--json"}).lines,
              QList<QByteArray>{R"([{"id":"B-2","name":"Office"}])"});
    for (const QJsonObject& request : requestObjects(app)) {
        EXPECT_EQ(request, (QJsonObject{{"action", "list_devices"}}));
    }
}

TEST_F(ControlsProgramPeerTest, ReadingsIgnoreTheUsersLocale) {
    if (!GermanLocale().active()) {
        GTEST_SKIP() << "de_DE.UTF-8 is not installed";
    }
    FakeApp app(scratch.socketPath());
    const DeviceSnapshot snapshot =
        reportingSnapshot(kSerial, QStringLiteral("Bedroom"), {{"fpwr", "ON"}, {"auto", "ON"}},
                          {{"pm25", "12.5"}, {"hact", "40,5"}}, wallNow());
    app.setResponder(
        [&](const QByteArray&) { return FakeApp::replyLine(devicesReply({snapshot})); });
    // Set after the fixture is built, so it affects only the runs below; humidity's "40,5" uses a
    // comma, as German numbers do.
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("de_DE.UTF-8"));
    // The one-shot value keeps the decimal point despite LC_ALL.
    EXPECT_EQ(run({"value", "pm25", "--serial", kSerial}).lines,
              QList<QByteArray>{"PM2.5: 12.5" + kMicrograms});
    // The watch runs under Qt, which takes on the user's locale.
    for (const char* control : {"pm25", "humidity"}) {
        // Only the first line of each watch is read; the ControlsProcess destructor kills the
        // watch when the iteration ends. "40,5" is not taken as a number, so humidity reads
        // Unavailable.
        ControlsProcess watch({"watch", control, "--serial", kSerial}, environment);
        EXPECT_EQ(watch.readLine(), control == QByteArray("pm25") ? "PM2.5: 12.5" + kMicrograms
                                                                  : "Humidity: Unavailable");
    }
}

TEST_F(ControlsProgramPeerTest, ReadingNeverTouchesTheBus) {
    // A listening socket in place of the session bus notices anyone who connects.
    QLocalServer bus;
    const QString busPath = scratch.runtimeDir() + QStringLiteral("/bus");
    // The server listens on a path inside the scratch runtime directory, and the program is
    // pointed at it below.
    ASSERT_TRUE(bus.listen(busPath));
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                       QStringLiteral("unix:path=") + busPath);
    FakeApp app(scratch.socketPath());
    const DeviceSnapshot snapshot = bedroom({{"fpwr", "ON"}, {"auto", "ON"}});
    app.setResponder(answersByAction({
        {"get_device_state",
         [&] {
             return devicesReply({snapshot});
         }},
        {"list_devices",
         [&] {
             return devicesReply({snapshot});
         }},
    }));
    EXPECT_EQ(run({"value", "pm25", "--serial", kSerial}).lines,
              QList<QByteArray>{"PM2.5: 12" + kMicrograms});
    EXPECT_EQ(run({"list"}).lines, QList<QByteArray>{"NK6-EU-ABC1234A\tBedroom"});
    // Both runs have already ended, so any connection they made would be pending by now; 200 ms
    // without one shows neither reading nor listing reached the bus.
    EXPECT_FALSE(bus.waitForNewConnection(200));

    // A confirmed change does reach for the bus, to reload the controls; turned away, it
    // still succeeds.
    QProcess set;
    // Started with QProcess directly because runControls blocks until exit, while the test must
    // accept and abort the bus connection as set runs.
    set.setProcessEnvironment(environment);
    set.start(controlsProgram(), {"set", "power", "on", "--serial", kSerial});
    ASSERT_TRUE(bus.waitForNewConnection(20000));
    // Aborting the accepted connection turns the bus away; set must still exit 0.
    bus.nextPendingConnection()->abort();
    ASSERT_TRUE(set.waitForFinished(20000));
    EXPECT_EQ(set.exitCode(), 0);
}

} // namespace
} // namespace nimbral::test
