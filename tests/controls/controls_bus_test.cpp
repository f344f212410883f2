// The program on a session bus of its own: watch lines that follow Reload signals and the
// app's coming and going, and opening the app.
#include "controls/control_reloader.h"
#include "controls/desktop_names.h"
#include "core/model/control_error.h"
#include "core/util/clock.h"
#include "tests/controls/app_answers.h"
#include "tests/controls/controls_fixtures.h"
#include "tests/controls/controls_process.h"
#include "tests/support/private_bus.h"
#include "tests/controls/reload_listener.h"
#include "tests/controls/stand_in_app.h"
#include "tests/mcp/bridge_scratch.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTest>

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

namespace nimbral::test {
namespace {

// The purifier as the stand-in bridge app reports it; the PM2.5 number can change, and
// answers can be held back to keep a read in flight.
class ReportingApp {
public:
    explicit ReportingApp(const QString& socketPath) : app_(socketPath) {
        app_.setResponder([this](const QByteArray&) -> std::optional<QByteArray> {
            std::unique_lock lock(mutex_);
            released_.wait(lock, [&] { return !holding_; });
            const DeviceSnapshot snapshot =
                reportingSnapshot(kSerial, QStringLiteral("Bedroom"),
                                  {{"fpwr", "ON"}, {"auto", "ON"}}, {{"pm25", pm25_}}, wallNow());
            return FakeApp::replyLine(devicesReply({snapshot}));
        });
    }
    ~ReportingApp() { release(); }

    void setPm25(const QString& value) {
        const std::lock_guard lock(mutex_);
        pm25_ = value;
    }
    void hold() {
        const std::lock_guard lock(mutex_);
        holding_ = true;
    }
    void release() {
        {
            const std::lock_guard lock(mutex_);
            holding_ = false;
        }
        released_.notify_all();
    }
    qsizetype reads() const { return app_.requests().size(); }
    bool waitForReads(qsizetype count) const { return app_.waitForRequests(count, 20000); }

private:
    std::mutex mutex_;
    std::condition_variable released_;
    QString pm25_ = QStringLiteral("12");
    bool holding_ = false;
    // Last, so that it stops serving (after the destructor's release) while what its
    // responder uses is still there.
    FakeApp app_;
};

class ControlsBusPeerTest : public ::testing::Test {
protected:
    ControlsBusPeerTest() : app(scratch.socketPath()) {}

    QProcessEnvironment environment() const { return bus.environment(scratch.environment()); }

    void sendReload(const QStringList& kinds) {
        ASSERT_TRUE(ControlReloader(bus.connection()).reload(kinds));
    }

    // A call that the watch's bus connection answers itself: by the time the answer is
    // back, every signal sent before it has reached the watch's main thread's queue.
    void roundTripTo(const ControlsProcess& watch) {
        QDBusConnection connection = bus.connection();
        QString unique;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                for (const QString& name :
                     connection.interface()->registeredServiceNames().value()) {
                    if (connection.interface()->servicePid(name).value() ==
                        static_cast<uint>(watch.pid())) {
                        unique = name;
                        return true;
                    }
                }
                return false;
            },
            10000));
        const QDBusMessage reply = connection.call(QDBusMessage::createMethodCall(
            unique, QStringLiteral("/"), QStringLiteral("org.freedesktop.DBus.Peer"),
            QStringLiteral("Ping")));
        ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    }

    PrivateBus bus;
    BridgeScratch scratch;
    ReportingApp app;
};

// A watch that nothing disturbs (on the bus, no interval) sleeps: one that polled would burn
// a good part of a core over these seconds, far above the bound.
TEST_F(ControlsBusPeerTest, AnUndisturbedWatchSleeps) {
    ASSERT_TRUE(bus.running());
    ControlsProcess watch({"watch", "pm25", "--serial", kSerial, "--interval", "0"}, environment());
    ASSERT_EQ(watch.readLine(), "PM2.5: 12" + kMicrograms);
    const double before = watch.cpuSeconds();
    ASSERT_GE(before, 0.0);
    EXPECT_TRUE(watch.silentFor(3000));
    EXPECT_LT(watch.cpuSeconds() - before, 0.03 + 0.05);
    EXPECT_EQ(app.reads(), 1);
}

TEST_F(ControlsBusPeerTest, WatchRereadsWhenItsKindIsReloadedAndPrintsOnlyChanges) {
    ASSERT_TRUE(bus.running());
    ControlsProcess watch({"watch", "pm25", "--serial", kSerial, "--interval", "0"}, environment());
    EXPECT_EQ(watch.readLine(), "PM2.5: 12" + kMicrograms);
    EXPECT_EQ(app.reads(), 1);
    roundTripTo(watch);

    // Another process's confirmed change reloads every kind.
    app.setPm25(QStringLiteral("30"));
    QProcess set;
    set.setProcessEnvironment(environment());
    set.start(controlsProgram(), {"set", "power", "on", "--serial", kSerial});
    ASSERT_TRUE(set.waitForFinished(30000));
    EXPECT_EQ(set.exitCode(), 0);
    EXPECT_EQ(watch.readLine(), "PM2.5: 30" + kMicrograms);
    EXPECT_EQ(app.reads(), 3); // the set and the watch's one read

    // Another kind's reload reads nothing; the same line is not printed again.
    sendReload({QStringLiteral("nimbral.auto"), QStringLiteral("nimbral.humidity")});
    sendReload({QStringLiteral("nimbral.pm25")});
    ASSERT_TRUE(app.waitForReads(4));
    roundTripTo(watch);
    EXPECT_TRUE(watch.silentFor(300));
    EXPECT_EQ(app.reads(), 4);
}

TEST(ControlsSetPeerTest, OnlyAConfirmedChangeReloadsEveryControl) {
    PrivateBus bus;
    BridgeScratch scratch;
    FakeApp app(scratch.socketPath());
    app.setResponder(answersByAction({
        {"set_power",
         [] {
             return devicesReply({});
         }},
        {"set_auto_mode",
         [] {
             return ControlReply::failure(ControlError::unconfirmedChange);
         }},
    }));
    ReloadListener listener(bus.connection());
    ASSERT_TRUE(listener.listening());
    const QProcessEnvironment environment = bus.environment(scratch.environment());

    EXPECT_EQ(runControls({"set", "auto", "on", "--serial", kSerial}, environment).exitCode, 3);
    EXPECT_EQ(runControls({"set", "power", "on", "--serial", kSerial}, environment).exitCode, 0);
    // A marker sent after both runs ended: every signal either of them sent reached the bus
    // before it, so the listener has them all once the marker is in.
    ASSERT_TRUE(ControlReloader(bus.connection()).reload({QStringLiteral("marker")}));
    ASSERT_TRUE(listener.waitFor(2));
    EXPECT_EQ(listener.received(),
              (QList<QStringList>{control_kinds::all(), {QStringLiteral("marker")}}));
}

TEST_F(ControlsBusPeerTest, ReasonsToReadDuringAReadMakeOneMoreRead) {
    ControlsProcess watch({"watch", "pm25", "--serial", kSerial, "--interval", "0", "--json"},
                          environment());
    ASSERT_TRUE(watch.readLine().has_value());
    roundTripTo(watch);

    app.hold();
    sendReload({QStringLiteral("nimbral.pm25")});
    ASSERT_TRUE(app.waitForReads(2));
    for (int i = 0; i < 3; ++i) {
        sendReload(control_kinds::all());
    }
    roundTripTo(watch); // the three reloads wait in the watch's queue
    app.setPm25(QStringLiteral("40"));
    app.release();
    const std::optional<QByteArray> line = watch.readLine();
    ASSERT_TRUE(line.has_value());
    EXPECT_TRUE(line->contains("PM2.5: 40")) << line->toStdString();
    ASSERT_TRUE(app.waitForReads(3));
    roundTripTo(watch);
    EXPECT_TRUE(watch.silentFor(300));
    EXPECT_EQ(app.reads(), 3);
}

TEST_F(ControlsBusPeerTest, WatchRereadsWhenTheAppComesAndGoes) {
    ControlsProcess watch({"watch", "humidity", "--serial", kSerial, "--interval", "0"},
                          environment());
    ASSERT_TRUE(watch.readLine().has_value());
    roundTripTo(watch);
    StandInApp standIn(bus, scratch.runtimeDir() + QStringLiteral("/stand-in.log"));
    ASSERT_TRUE(standIn.start());
    EXPECT_TRUE(app.waitForReads(2));
    ASSERT_TRUE(standIn.stop());
    EXPECT_TRUE(app.waitForReads(3));
}

TEST_F(ControlsBusPeerTest, WatchEndsAtOnceWithSuccess) {
    for (const bool interrupt : {false, true}) {
        SCOPED_TRACE(interrupt ? "SIGINT" : "SIGTERM");
        ControlsProcess watch({"watch", "power", "--serial", kSerial}, environment());
        ASSERT_TRUE(watch.readLine().has_value());
        // Even with a read in flight.
        app.hold();
        const qsizetype reads = app.reads();
        sendReload({QStringLiteral("nimbral.power")});
        ASSERT_TRUE(app.waitForReads(reads + 1));
        QElapsedTimer elapsed;
        elapsed.start();
        interrupt ? watch.interrupt() : watch.terminate();
        // The read stays held for as long as the test runs: a watch that waited for it would
        // never end. The bound leaves a loaded machine room.
        EXPECT_EQ(watch.waitForExit(30000), std::optional<int>(0));
        EXPECT_FALSE(watch.crashed());
        EXPECT_LT(elapsed.elapsed(), 20000);
        app.release();
    }
}

TEST_F(ControlsBusPeerTest, WatchEndsWhenThePanelClosesItsPipe) {
    // `head` takes the first line and goes away; the watch would otherwise wait for ever.
    QProcess pipeline;
    pipeline.setProcessEnvironment(environment());
    QElapsedTimer elapsed;
    elapsed.start();
    pipeline.start(QStringLiteral("bash"), {QStringLiteral("-c"),
                                            QStringLiteral("\"$0\" watch pm25 --serial %1 "
                                                           "--interval 0 | head -n 1; "
                                                           "echo \"${PIPESTATUS[0]}\"")
                                                .arg(kSerial),
                                            controlsProgram()});
    ASSERT_TRUE(pipeline.waitForFinished(30000));
    EXPECT_EQ(pipeline.readAllStandardOutput(), "PM2.5: 12" + kMicrograms + "\n0\n");
    EXPECT_LT(elapsed.elapsed(), 25000);
}

TEST_F(ControlsBusPeerTest, WatchWithoutABusReadsOnItsInterval) {
    QProcessEnvironment noBus = scratch.environment();
    noBus.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                 QStringLiteral("unix:path=/nonexistent/bus"));
    ControlsProcess watch({"watch", "pm25", "--serial", kSerial, "--interval", "1"}, noBus);
    EXPECT_EQ(watch.readLine(), "PM2.5: 12" + kMicrograms);
    app.setPm25(QStringLiteral("13"));
    EXPECT_EQ(watch.readLine(), "PM2.5: 13" + kMicrograms);
}

class OpenPeerTest : public ::testing::Test {
protected:
    OpenPeerTest() {
        programs = scratch.file(QStringLiteral("bin"));
        QDir().mkpath(programs);
        emptyPath = scratch.file(QStringLiteral("empty"));
        QDir().mkpath(emptyPath);
        marker = scratch.file(QStringLiteral("started"));
    }

    // A copy of nimbral-controls in a folder of its own, so that no real `nimbral` is
    // beside it.
    QString copiedProgram() {
        const QString copy = programs + QStringLiteral("/nimbral-controls");
        if (!QFile::exists(copy)) {
            EXPECT_TRUE(QFile::copy(controlsProgram(), copy));
        }
        return copy;
    }

    // A stand-in `nimbral` that notes its start and the activation token it was given. The
    // note appears whole, by a rename, so that a test that sees the file can read it.
    void writeNimbral(const QString& folder) {
        QFile script(folder + QStringLiteral("/nimbral"));
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write(
            QStringLiteral("#!/bin/sh\necho \"started $XDG_ACTIVATION_TOKEN\" > '%1.part' && "
                           "/bin/mv '%1.part' '%1'\n")
                .arg(marker)
                .toUtf8());
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    QProcessEnvironment environment(const QString& path) const {
        QProcessEnvironment environment = bus.environment();
        environment.insert(QStringLiteral("PATH"), path);
        environment.insert(QStringLiteral("XDG_ACTIVATION_TOKEN"), QStringLiteral("token-7"));
        environment.insert(QStringLiteral("DESKTOP_STARTUP_ID"), QStringLiteral("startup-9"));
        return environment;
    }

    bool started() {
        return QTest::qWaitFor([&] { return QFile::exists(marker); }, 30000);
    }

    ScratchDir scratch;
    PrivateBus bus;
    QString programs;
    QString emptyPath;
    QString marker;
};

TEST_F(OpenPeerTest, ActivatesTheRunningAppWithTheLaunchersToken) {
    const QString log = scratch.file(QStringLiteral("activate.log"));
    StandInApp standIn(bus, log);
    ASSERT_TRUE(standIn.start());
    writeNimbral(programs);
    const ControlsRun open = runControls({"open"}, environment(emptyPath), copiedProgram());
    EXPECT_EQ(open.exitCode, 0);
    EXPECT_TRUE(open.standardError.isEmpty()) << open.standardError.toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return fileText(log).contains("Activate"); }, 30000));
    const QByteArray calls = fileText(log);
    EXPECT_TRUE(calls.contains(R"("activation-token": "token-7")")) << calls.toStdString();
    EXPECT_TRUE(calls.contains(R"("desktop-startup-id": "startup-9")")) << calls.toStdString();
    EXPECT_FALSE(QFile::exists(marker)); // the running app was asked, nothing started
}

TEST_F(OpenPeerTest, TheBusStartsTheAppFromItsServiceFile) {
    const QString log = scratch.file(QStringLiteral("activated.log"));
    bus.addService(QLatin1String(kAppId), StandInApp::commandLine(log));
    const ControlsRun open = runControls({"open"}, environment(emptyPath), copiedProgram());
    EXPECT_EQ(open.exitCode, 0) << open.standardError.toStdString();
    EXPECT_TRUE(fileText(log).contains("Activate"));
    EXPECT_TRUE(appNameOwned(bus.connection()));
}

TEST_F(OpenPeerTest, WithoutAServiceTheProgramBesideOrOnThePathStarts) {
    // Beside this program, on a bus that cannot start the app.
    writeNimbral(programs);
    const ControlsRun beside = runControls({"open"}, environment(emptyPath), copiedProgram());
    EXPECT_EQ(beside.exitCode, 0) << beside.standardError.toStdString();
    ASSERT_TRUE(started());
    EXPECT_EQ(fileText(marker), "started token-7\n");
    QFile::remove(marker);
    QFile::remove(programs + QStringLiteral("/nimbral"));

    // On PATH, with no bus at all.
    const QString path = scratch.file(QStringLiteral("path"));
    QDir().mkpath(path);
    writeNimbral(path);
    QProcessEnvironment noBus = environment(emptyPath + QLatin1Char(':') + path);
    noBus.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                 QStringLiteral("unix:path=/nonexistent/bus"));
    const ControlsRun onPath = runControls({"open"}, noBus, copiedProgram());
    EXPECT_EQ(onPath.exitCode, 0) << onPath.standardError.toStdString();
    EXPECT_TRUE(started());
}

TEST_F(OpenPeerTest, AFailedOpenSaysWhy) {
    // Nothing provides the app.
    const ControlsRun nowhere = runControls({"open"}, environment(emptyPath), copiedProgram());
    EXPECT_EQ(nowhere.exitCode, 69);
    EXPECT_TRUE(nowhere.standardError.startsWith("Nimbral could not be opened: "))
        << nowhere.standardError.toStdString();
    EXPECT_TRUE(nowhere.standardError.contains("fr.tessory.nimbral"))
        << nowhere.standardError.toStdString();

    // The app is there but refuses: starting a second copy would not help.
    writeNimbral(programs);
    StandInApp refusing(bus, scratch.file(QStringLiteral("refusing.log")),
                        QJsonObject{{"fail", "No display to show the window on."}});
    ASSERT_TRUE(refusing.start());
    const ControlsRun refused = runControls({"open"}, environment(emptyPath), copiedProgram());
    EXPECT_EQ(refused.exitCode, 69);
    EXPECT_EQ(refused.standardError.toStdString(),
              "Nimbral could not be opened: No display to show the window on.\n");
    EXPECT_FALSE(QFile::exists(marker));
}

} // namespace
} // namespace nimbral::test
