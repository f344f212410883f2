// Start-up time and idle memory beside the plainest Qt Core program that answers a line, and the
// cost of one tool call beside a direct bridge call, each pair measured in turn in one run.
#include "tests/bench/figure.h"
#include "tests/bench/floor_line_process.h"
#include "ipc/local_bridge_client.h"
#include "tests/mcp/bridge_scratch.h"
#include "tests/mcp/mcp_process.h"
#include "tests/support/process_usage.h"
#include "tests/support/fake_app/fake_app.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <vector>

namespace nimbral::test {
namespace {

// The initialize request for the tool server. It is sent as an object to McpProcess, and as one
// compact line to the floor program and in the start-up rounds.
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
    // The fake app gives this one reply, a single connected purifier, to every request line,
    // whatever the line asks.
    const QByteArray answer =
        FakeApp::replyLine(ControlReply{QList<DeviceSnapshot>{snapshot}, {}, {}});
    app.setResponder([answer](const QByteArray&) { return answer; });

    const QByteArray initialize = QJsonDocument(initializeRequest()).toJson(QJsonDocument::Compact);
    std::vector<double> startUp;
    std::vector<double> floorStartUp;
    // Ten rounds, each timing the server and then the floor program on the same line. Taking them
    // in turn puts the machine's load on both alike. The timer starts before McpProcess is built,
    // so the process launch is counted.
    for (int i = 0; i < 10; ++i) {
        QElapsedTimer timer;
        timer.start();
        McpProcess mcp(scratch.environment());
        mcp.send(initialize);
        ASSERT_TRUE(mcp.readLine().has_value());
        startUp.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
        // Closing the input lets the server end on its own; an exit code of 0 is asserted, so a
        // crash fails the test.
        mcp.closeInput();
        ASSERT_EQ(mcp.waitForExit(), std::optional<int>(0));

        floorStartUp.push_back(bench::FloorLineProcess::startToAnswer(initialize));
        ASSERT_GT(floorStartUp.back(), 0.0) << "the floor program did not answer";
    }

    // One server is kept for the memory and call figures. Its resident memory is read only after
    // initialize and tools/list have been answered.
    McpProcess mcp(scratch.environment());
    mcp.send(initializeRequest());
    ASSERT_TRUE(mcp.readLine().has_value());
    mcp.send(request(1, "tools/list"));
    ASSERT_TRUE(mcp.readLine().has_value());
    const double idleKiB = mcp.statusNumber("VmRSS");
    bench::FloorLineProcess floorProgram;
    ASSERT_TRUE(floorProgram.answer(initialize));
    // The floor program is still running here, after answering, so its memory is read under the
    // same conditions as the server's.
    const double floorKiB = residentKiB(floorProgram.pid());

    const ControlRequest listing{QStringLiteral("list_devices"), {}, {}, {}, {}, {}, {}};
    constexpr int kRounds = 200;
    std::vector<double> direct;
    std::vector<double> throughServer;
    // Each round times a direct bridge call and then the same listing through the server, in
    // microseconds. Request ids start at 2 because 0 and 1 went to initialize and tools/list.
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
    // Read after all 200 calls, so any growth since the idle reading shows against the same floor.
    const double activeKiB = mcp.statusNumber("VmRSS");
    mcp.closeInput();
    EXPECT_EQ(mcp.waitForExit(), std::optional<int>(0));

    const QString rounds = QStringLiteral(" (median of %1)").arg(kRounds);
    const QString lineFloor = QStringLiteral("a plain QCoreApplication answering the same line");
    bench::figure(QStringLiteral("nimbral-mcp: start to initialize answer (median of 10)"),
                  bench::median(startUp), bench::median(floorStartUp), "ms", lineFloor,
                  QStringLiteral("at most 10000 ms"));
    bench::figure(QStringLiteral("nimbral-mcp: idle resident memory"), idleKiB, floorKiB, "KiB",
                  lineFloor, QStringLiteral("at most 65536 KiB"));
    bench::figure(QStringLiteral("nimbral-mcp: resident memory after %1 calls").arg(kRounds),
                  activeKiB, floorKiB, "KiB", lineFloor, QStringLiteral("at most 65536 KiB"));
    bench::figure(QStringLiteral("nimbral-mcp: tools/call list_devices") + rounds,
                  bench::median(throughServer), bench::median(direct), "us",
                  QStringLiteral("a direct bridge call"));
}

} // namespace
} // namespace nimbral::test
