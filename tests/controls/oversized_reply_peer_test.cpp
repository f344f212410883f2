// The real companions against the app's own bridge server when the purifier data would
// make a reply longer than the line they accept.
#include "core/model/control_reply.h"
#include "tests/controls/controls_fixtures.h"
#include "ipc/local_bridge_server.h"
#include "tests/controls/controls_process.h"
#include "tests/mcp/bridge_scratch.h"
#include "tests/mcp/mcp_process.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

#include <gtest/gtest.h>

namespace nimbral::test {
namespace {

// A fresh purifier that reports power and automatic mode.
DeviceSnapshot purifier(const QString& name) {
    // Marked connected and stamped with the current time in seconds, so the state reads as fresh.
    DeviceSnapshot snapshot(kSerial, name);
    snapshot.connected = true;
    snapshot.stateAt = QDateTime::currentMSecsSinceEpoch() / 1000.0;
    snapshot.state = {{QStringLiteral("fpwr"), QStringLiteral("ON")},
                      {QStringLiteral("auto"), QStringLiteral("OFF")}};
    return snapshot;
}

class OversizedReplyPeerTest : public ::testing::Test {
protected:
    // Serves the bridge from this process, answering every request with `snapshot`; the
    // handler runs on this thread, so the test waits by turning its event loop.
    void serve(const DeviceSnapshot& snapshot) {
        // The handler captures snapshot by value, so the reply outlives the case that passed it;
        // every request, whatever it asks, gets this one device.
        server.start(scratch.socketPath(),
                     [snapshot](ControlRequest, LocalBridgeServer::ReplyCallback reply) {
                         reply(ControlReply{QList<DeviceSnapshot>{snapshot}, {}, {}});
                     });
    }

    BridgeScratch scratch;
    LocalBridgeServer server;
};

TEST_F(OversizedReplyPeerTest, ControlsReportTheAppsFailureNotItsAbsence) {
    struct Case {
        const char* name;
        DeviceSnapshot snapshot;
        QString expected; // the control's line
    };
    DeviceSnapshot longValue = purifier(QStringLiteral("Bedroom"));
    // A 70,000-character state value makes the reply too long. Expected is "Power: Unavailable",
    // not the "Power: Open Nimbral" printed when no app answers.
    longValue.state[QStringLiteral("rhtm")] = QString(70'000, u'O');
    const Case cases[] = {
        {"a reply that fits", purifier(QStringLiteral("Bedroom")), QStringLiteral("Power: On")},
        {"a state value of 70,000 characters", longValue, QStringLiteral("Power: Unavailable")},
        {"a name of 1 MB", purifier(QString(1 << 20, u'n')), QStringLiteral("Power: Unavailable")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        serve(c.snapshot);
        ControlsProcess controls(
            {QStringLiteral("value"), QStringLiteral("power"), QStringLiteral("--serial"), kSerial},
            scratch.environment());
        std::optional<QByteArray> line;
        // readLine is polled in 10 ms steps inside qWaitFor, which turns the event loop between
        // polls so the in-process server can answer; one long blocking read would keep its handler
        // from running. It gives up after 30 seconds.
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return (line = controls.readLine(10)).has_value(); }, 30'000));
        EXPECT_EQ(QString::fromUtf8(*line), c.expected);
        EXPECT_EQ(controls.waitForExit(), 0);
        // The server is stopped before the next case calls serve on the same socket path.
        server.stop();
    }
}

TEST_F(OversizedReplyPeerTest, TheToolServerGetsAnErrorReplyForAListTooLongToSend) {
    serve(purifier(QString(1 << 20, u'n')));
    McpProcess mcp(scratch.environment());
    // Asks for the device list with request id 1 and no arguments.
    mcp.send(toolCall(1, QStringLiteral("list_devices"), QJsonObject()));
    std::optional<QByteArray> line;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (line = mcp.readLine(10)).has_value(); }, 30'000));
    // The app's reply arrives as JSON text inside content[0].text, so it is parsed a second time
    // to check the error code and message, and that no devices came with the failure.
    const QJsonObject result =
        QJsonDocument::fromJson(*line).object().value(QStringLiteral("result")).toObject();
    EXPECT_TRUE(result.value(QStringLiteral("isError")).toBool());
    const QJsonObject reply = QJsonDocument::fromJson(result.value(QStringLiteral("content"))
                                                          .toArray()
                                                          .at(0)
                                                          .toObject()
                                                          .value(QStringLiteral("text"))
                                                          .toString()
                                                          .toUtf8())
                                  .object();
    EXPECT_EQ(reply.value(QStringLiteral("error")).toString(), QStringLiteral("invalidInput"));
    EXPECT_EQ(reply.value(QStringLiteral("message")).toString(),
              QStringLiteral("Nimbral's answer was too long to send over the local connection."));
    EXPECT_FALSE(reply.contains(QStringLiteral("devices")));
}

} // namespace
} // namespace nimbral::test
