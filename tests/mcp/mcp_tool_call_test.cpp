// Tool calls through the program, with a fake app on the bridge socket of the test's own
// runtime folder.
#include "core/model/control_reply.h"
#include "core/model/control_request.h"
#include "core/util/json_fields.h"
#include "tests/mcp/bridge_scratch.h"
#include "tests/mcp/mcp_process.h"
#include "tests/support/fake_app/fake_app.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <map>
#include <mutex>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace nimbral::test {
namespace {

const QString kUnavailableText = QStringLiteral(
    "Open Nimbral on this computer and pair a purifier, then try again. The local app "
    "connection is unavailable.");

QString resultText(const QJsonObject& answer) {
    return answer.value("result")
        .toObject()
        .value("content")
        .toArray()
        .at(0)
        .toObject()
        .value("text")
        .toString();
}

bool resultIsError(const QJsonObject& answer) {
    return answer.value("result").toObject().value("isError").toBool();
}

// Holds the app's answer to each purifier until the test lets it go.
class HeldAnswers {
public:
    FakeApp::Responder responder() {
        return [this](const QByteArray& line) -> std::optional<QByteArray> {
            const QString device =
                ControlRequest::fromJson(json::parseObject(line)).deviceID.value_or(QString());
            gate(device).wait();
            DeviceSnapshot snapshot(device, device);
            return FakeApp::replyLine(ControlReply{QList<DeviceSnapshot>{snapshot}, {}, {}});
        };
    }
    void release(const QString& device) { promise(device).set_value(); }
    ~HeldAnswers() {
        for (auto& [device, entry] : entries_) {
            if (!entry.released) {
                entry.promise.set_value();
            }
        }
    }

private:
    struct Entry {
        std::promise<void> promise;
        std::shared_future<void> future = promise.get_future().share();
        bool released = false;
    };
    Entry& entry(const QString& device) {
        const std::lock_guard lock(mutex_);
        return entries_[device];
    }
    std::shared_future<void> gate(const QString& device) { return entry(device).future; }
    std::promise<void>& promise(const QString& device) {
        Entry& e = entry(device);
        e.released = true;
        return e.promise;
    }

    std::mutex mutex_;
    std::map<QString, Entry> entries_;
};

class McpToolCallPeerTest : public ::testing::Test {
protected:
    BridgeScratch scratch;
};

TEST_F(McpToolCallPeerTest, ForwardsACallToTheAppOfThisRuntimeFolder) {
    FakeApp app(scratch.socketPath());
    DeviceSnapshot snapshot(QStringLiteral("NK6-EU-ABC1234A"), QStringLiteral("Bedroom"));
    snapshot.connected = true;
    snapshot.stateAt = 1'800'000'000.0; // 2027-01-15T08:00:00Z
    app.scriptReply(ControlReply{QList<DeviceSnapshot>{snapshot}, {}, {}});
    app.scriptReply(
        ControlReply::failure(ControlError::deviceUnavailable,
                              QStringLiteral("Purifier is offline or its state is stale.")));

    McpProcess mcp(scratch.environment());
    mcp.send(toolCall(1, "list_devices", QJsonObject()));
    const QJsonObject listed = mcp.read();
    EXPECT_EQ(listed.value("id"), QJsonValue(1));
    EXPECT_FALSE(resultIsError(listed));
    const QJsonObject device =
        json::parseObject(resultText(listed).toUtf8()).value("devices").toArray().at(0).toObject();
    EXPECT_EQ(device.value("id"), QJsonValue("NK6-EU-ABC1234A"));
    EXPECT_EQ(device.value("stateAt"), QJsonValue("2027-01-15T08:00:00Z"));

    mcp.send(
        toolCall(2, "set_power", QJsonObject{{"device_id", "NK6-EU-ABC1234A"}, {"enabled", true}}));
    const QJsonObject refused = mcp.read();
    EXPECT_EQ(refused.value("id"), QJsonValue(2));
    EXPECT_TRUE(resultIsError(refused));
    EXPECT_EQ(
        resultText(refused),
        R"({"error":"deviceUnavailable","message":"Purifier is offline or its state is stale."})");

    EXPECT_EQ(app.requests(),
              (QList<QByteArray>{
                  R"({"action":"list_devices"})",
                  R"({"action":"set_power","deviceID":"NK6-EU-ABC1234A","enabled":true})"}));
    mcp.closeInput();
    EXPECT_EQ(mcp.waitForExit(), std::optional<int>(0));
}

TEST_F(McpToolCallPeerTest, ReportsAnAbsentAppAsAToolResult) {
    McpProcess mcp(scratch.environment());
    mcp.send(toolCall("c1", "get_air_quality", QJsonObject{{"device_id", "A"}}));
    const QJsonObject answer = mcp.read();
    EXPECT_EQ(answer.value("id"), QJsonValue("c1"));
    EXPECT_FALSE(answer.contains("error"));
    EXPECT_TRUE(resultIsError(answer));
    EXPECT_EQ(resultText(answer), kUnavailableText);
    mcp.closeInput();
    EXPECT_EQ(mcp.waitForExit(), std::optional<int>(0));
    EXPECT_EQ(mcp.standardError(), QByteArray());
}

// Calls in flight do not hold up the reader: a ping is answered at once, and each call is
// answered when its own reply arrives, in whatever order that is.
TEST_F(McpToolCallPeerTest, AnswersCallsInFlightOutOfOrderWhilePingIsImmediate) {
    FakeApp app(scratch.socketPath());
    HeldAnswers held; // released before the fake app joins its connections
    app.setResponder(held.responder());
    McpProcess mcp(scratch.environment());

    mcp.send(toolCall(1, "get_device_state", QJsonObject{{"device_id", "first"}}));
    mcp.send(toolCall(2, "get_device_state", QJsonObject{{"device_id", "second"}}));
    ASSERT_TRUE(app.waitForRequests(2, 20000));
    mcp.send(request(3, "ping"));
    EXPECT_EQ(mcp.read().value("id"), QJsonValue(3));

    held.release("second");
    const QJsonObject second = mcp.read();
    EXPECT_EQ(second.value("id"), QJsonValue(2));
    EXPECT_TRUE(resultText(second).contains("\"id\":\"second\""));
    held.release("first");
    const QJsonObject first = mcp.read();
    EXPECT_EQ(first.value("id"), QJsonValue(1));
    EXPECT_TRUE(resultText(first).contains("\"id\":\"first\""));

    mcp.closeInput();
    EXPECT_EQ(mcp.waitForExit(), std::optional<int>(0));
}

// A thousand calls against an app that holds every answer: sixteen reach the app, the rest
// wait in the program without a thread each, a ping is still answered at once, and once the
// app answers, every call is answered. The program waits for each answer for its real socket
// time-out, so the app holds them only until the test has seen all that: the calls and the
// ping go out in one write, and the answers are let go as soon as the ping's is in and the
// threads are counted.
TEST_F(McpToolCallPeerTest, ThousandHeldCallsUseSixteenThreads) {
    FakeApp app(scratch.socketPath());
    HeldAnswers held;
    app.setResponder(held.responder());
    McpProcess mcp(scratch.environment());
    mcp.send(request(0, "ping"));
    EXPECT_EQ(mcp.read().value("id"), QJsonValue(0));
    const double idle = mcp.statusNumber("Threads");
    ASSERT_GT(idle, 0);

    constexpr int kCalls = 1000;
    QByteArrayList lines;
    for (int id = 1; id <= kCalls; ++id) {
        lines << QJsonDocument(toolCall(id, "get_device_state", QJsonObject{{"device_id", "held"}}))
                     .toJson(QJsonDocument::Compact);
    }
    lines << QJsonDocument(request("ping", "ping")).toJson(QJsonDocument::Compact);
    mcp.send(lines.join('\n'));
    ASSERT_TRUE(app.waitForRequests(16, 30'000));
    // No call can be answered before the release, so the next message is the ping's answer.
    EXPECT_EQ(mcp.read().value("id"), QJsonValue("ping"));
    EXPECT_EQ(app.requests().size(), 16);
    // A sanitizer may start a thread of its own meanwhile.
    EXPECT_LE(mcp.statusNumber("Threads"), idle + 16 + 2);

    held.release("held");
    std::vector<bool> answered(kCalls + 1, false);
    for (int i = 0; i < kCalls; ++i) {
        const QJsonObject answer = mcp.read(20'000);
        ASSERT_FALSE(answer.isEmpty()) << "after " << i << " answers";
        const int id = answer.value("id").toInt();
        ASSERT_TRUE(id >= 1 && id <= kCalls && !answered[id]) << id;
        answered[id] = true;
        EXPECT_FALSE(resultIsError(answer));
    }
    EXPECT_EQ(app.requests().size(), kCalls);
    mcp.closeInput();
    EXPECT_EQ(mcp.waitForExit(), std::optional<int>(0));
}

// The end of input does not drop the answers of calls still in flight: they are written,
// and only then does the program end, with status 0.
TEST_F(McpToolCallPeerTest, WritesAnswersInFlightBeforeExitingAtEndOfInput) {
    FakeApp app(scratch.socketPath());
    HeldAnswers held;
    app.setResponder(held.responder());
    McpProcess mcp(scratch.environment());

    mcp.send(toolCall(1, "get_device_state", QJsonObject{{"device_id", "A"}}));
    mcp.send(toolCall(2, "set_power", QJsonObject{{"device_id", "B"}, {"enabled", false}}));
    ASSERT_TRUE(app.waitForRequests(2, 20000));
    mcp.closeInput();
    EXPECT_FALSE(mcp.waitForExit(300).has_value()) << "ended with calls in flight";

    held.release("B");
    held.release("A");
    QList<QJsonValue> ids{mcp.read().value("id"), mcp.read().value("id")};
    std::sort(ids.begin(), ids.end(),
              [](const QJsonValue& a, const QJsonValue& b) { return a.toInt() < b.toInt(); });
    EXPECT_EQ(ids, (QList<QJsonValue>{1, 2}));
    EXPECT_EQ(mcp.waitForExit(), std::optional<int>(0));
    EXPECT_FALSE(mcp.crashed());
}

// A client that goes away before its answer is written must not kill the program with
// SIGPIPE; it still ends normally when its input ends. Spawned by hand, since only a closed
// pipe (not an unread one) makes the write fail.
TEST_F(McpToolCallPeerTest, SurvivesAClientThatClosedItsEnd) {
    FakeApp app(scratch.socketPath());
    HeldAnswers held;
    app.setResponder(held.responder());

    int input[2];
    int output[2];
    ASSERT_EQ(::pipe2(input, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(output, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    const QByteArray runtime = "XDG_RUNTIME_DIR=" + scratch.runtimeDir().toLocal8Bit();
    char* const argv[] = {const_cast<char*>(NIMBRAL_MCP_EXECUTABLE), nullptr};
    char* const envp[] = {const_cast<char*>(runtime.constData()), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(::posix_spawn(&pid, NIMBRAL_MCP_EXECUTABLE, &actions, nullptr, argv, envp), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(input[0]);
    ::close(output[1]);

    const QByteArray call =
        QJsonDocument(toolCall(1, "get_device_state", QJsonObject{{"device_id", "A"}}))
            .toJson(QJsonDocument::Compact) +
        '\n';
    ASSERT_EQ(::write(input[1], call.constData(), static_cast<size_t>(call.size())), call.size());
    ASSERT_TRUE(app.waitForRequests(1, 20000));
    ::close(output[0]);
    ::close(input[1]);
    held.release("A");

    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

} // namespace
} // namespace nimbral::test
