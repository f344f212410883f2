// Start-up time, idle memory and the cost of one tool call over a direct bridge call,
// measured in one run.
#include "tests/bench/figure.h"
#include "ipc/local_bridge_client.h"
#include "tests/mcp/bridge_scratch.h"
#include "tests/mcp/mcp_process.h"
#include "tests/support/fake_app/fake_app.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <vector>

namespace nimbral::test {
namespace {

QJsonObject initializeRequest() {
    return request(0, "initialize",
                   QJsonObject{{"protocolVersion", "2025-11-25"},
                               {"capabilities", QJsonObject()},
                               {"clientInfo", QJsonObject{{"name", "measure"}, {"version", "1"}}}});
}

TEST(McpBench, StartUpMemoryAndCallOverhead) {
    BridgeScratch scratch;
    FakeApp app(scratch.socketPath());
    DeviceSnapshot snapshot(QStringLiteral("NK6-EU-ABC1234A"), QStringLiteral("Bedroom"));
    snapshot.connected = true;
    snapshot.stateAt = 1'800'000'000.0;
    snapshot.state = {{"fpwr", "ON"}, {"auto", "OFF"}, {"fnsp", "0004"}};
    const QByteArray answer =
        FakeApp::replyLine(ControlReply{QList<DeviceSnapshot>{snapshot}, {}, {}});
    app.setResponder([answer](const QByteArray&) { return answer; });

    std::vector<double> startUp;
    for (int i = 0; i < 10; ++i) {
        QElapsedTimer timer;
        timer.start();
        McpProcess mcp(scratch.environment());
        mcp.send(initializeRequest());
        ASSERT_TRUE(mcp.readLine().has_value());
        startUp.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
        mcp.closeInput();
        ASSERT_EQ(mcp.waitForExit(), std::optional<int>(0));
    }

    McpProcess mcp(scratch.environment());
    mcp.send(initializeRequest());
    ASSERT_TRUE(mcp.readLine().has_value());
    mcp.send(request(1, "tools/list"));
    ASSERT_TRUE(mcp.readLine().has_value());
    const double idleKiB = mcp.statusNumber("VmRSS");

    const ControlRequest listing{QStringLiteral("list_devices"), {}, {}, {}, {}, {}, {}};
    constexpr int kRounds = 200;
    std::vector<double> direct;
    std::vector<double> throughServer;
    for (int i = 0; i < kRounds; ++i) {
        QElapsedTimer timer;
        timer.start();
        LocalBridgeClient::call(listing, scratch.socketPath());
        direct.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e3);

        timer.restart();
        mcp.send(toolCall(i + 2, "list_devices", QJsonObject()));
        ASSERT_TRUE(mcp.readLine().has_value());
        throughServer.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e3);
    }
    const double activeKiB = mcp.statusNumber("VmRSS");
    mcp.closeInput();
    EXPECT_EQ(mcp.waitForExit(), std::optional<int>(0));

    const double directUs = bench::median(direct);
    const QString rounds = QStringLiteral(" (median of %1)").arg(kRounds);
    bench::figure(QStringLiteral("nimbral-mcp: start to initialize answer (median of 10)"),
                  bench::amount(bench::median(startUp), "ms"), QStringLiteral("10000 ms bound"));
    bench::figure(
        QStringLiteral("nimbral-mcp: idle resident memory"),
        QStringLiteral("%1 KiB (after %2 calls %3 KiB)").arg(idleKiB).arg(kRounds).arg(activeKiB),
        QStringLiteral("65536 KiB bound"));
    bench::figure(QStringLiteral("nimbral-mcp: tools/call list_devices") + rounds,
                  bench::amount(bench::median(throughServer), "us"),
                  bench::amount(directUs, "us") + QStringLiteral(", a direct bridge call"));
}

} // namespace
} // namespace nimbral::test
