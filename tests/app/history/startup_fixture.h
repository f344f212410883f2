#pragma once

// The real app launched against a private session (no keyring), timed from its exec to its
// first answered list_devices on the bridge; shared by the start-up test and its measurement
// in tests/bench.
#include "core/model/control_request.h"
#include "ipc/local_bridge_client.h"
#include "tests/support/app_session.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>

namespace nimbral::test {

class AppStartupFixture : public ::testing::Test {
protected:
    // Milliseconds from exec to the first list_devices answer; -1 when none came.
    double launchToAnswer() {
        QProcess app;
        app.setProcessEnvironment(session.environment());
        app.setProcessChannelMode(QProcess::MergedChannels);
        QElapsedTimer timer;
        timer.start();
        app.start(QStringLiteral(NIMBRAL_PROGRAM), QStringList());
        EXPECT_TRUE(app.waitForStarted(20'000));
        ControlRequest request;
        request.action = QStringLiteral("list_devices");
        double answered = -1.0;
        while (timer.elapsed() < 60'000) {
            try {
                const ControlReply reply = LocalBridgeClient::call(request, session.socketPath());
                if (reply.devices) {
                    answered = timer.nsecsElapsed() / 1e6;
                }
                break;
            } catch (const std::exception&) {
                QTest::qWait(5);
            }
        }
        ::kill(static_cast<pid_t>(app.processId()), SIGTERM);
        EXPECT_TRUE(app.waitForFinished(60'000));
        return answered;
    }

    QString historyFolder() const { return session.dataDir() + QStringLiteral("/Nimbral"); }

    AppSession session{AppSession::Options{.keyring = false, .keyringPassword = {}}};
};

} // namespace nimbral::test
