// Tool calls through the program, with a fake app on the bridge socket of the test's own
// runtime folder.
#include "core/model/control_reply.h"
#include "core/model/control_request.h"
#include "core/util/json_fields.h"
#include "ipc/bridge_timings.h"
#include "ipc/bridge_wire.h"
#include "ipc/unique_fd.h"
#include "mcp/mcp_server.h"
#include "tests/mcp/bridge_scratch.h"
#include "tests/mcp/mcp_process.h"
#include "tests/support/fake_app/fake_app.h"

#include <QJsonArray>
#include <QElapsedTimer>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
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

// Far below the gigabyte of requests that the memory test sends, with room for what the
// process holds by itself.
constexpr double kPeakMemoryBoundMiB = 96;

// Under a sanitizer most of the program's memory is the sanitizer's own (shadow memory,
// freed blocks held back to catch a late use), so its peak says nothing about what the
// program keeps.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

bool resultIsError(const QJsonObject& answer) {
    return answer.value("result").toObject().value("isError").toBool();
}

// Holds the app's answer to each purifier until the test lets it go. Its end lets every held
// answer go and refuses every request that comes later, closing the connection unanswered.
// What the responder uses is shared with it, so that a connection the fake app still serves
// after that end finds it there. Declared after the fake app, so that it ends first: the
// fake app's end then waits for no answer that nobody would let go.
class HeldAnswers {
public:
    HeldAnswers() = default;
    HeldAnswers(const HeldAnswers&) = delete;
    HeldAnswers& operator=(const HeldAnswers&) = delete;
    ~HeldAnswers() { gates_->close(); }

    FakeApp::Responder responder() {
        return [gates = gates_](const QByteArray& line) -> std::optional<QByteArray> {
            const QString device =
                ControlRequest::fromJson(json::parseObject(line)).deviceID.value_or(QString());
            const std::optional<std::shared_future<void>> gate = gates->gate(device);
            if (!gate) {
                return std::nullopt;
            }
            gate->wait();
            DeviceSnapshot snapshot(device, device);
            return FakeApp::replyLine(ControlReply{QList<DeviceSnapshot>{snapshot}, {}, {}});
        };
    }
    void release(const QString& device) { gates_->release(device); }
    // Waits until `count` requests have reached their gate.
    bool waitForGated(int count, int timeoutMs) { return gates_->waitForGated(count, timeoutMs); }

private:
    class Gates {
    public:
        // The gate of `device`'s answer, or nothing once closed.
        std::optional<std::shared_future<void>> gate(const QString& device) {
            std::shared_future<void> future;
            {
                const std::lock_guard lock(mutex_);
                if (closed_) {
                    return std::nullopt;
                }
                future = entries_[device].future;
                ++gated_;
            }
            gatedChanged_.notify_all();
            return future;
        }
        bool waitForGated(int count, int timeoutMs) {
            std::unique_lock lock(mutex_);
            return gatedChanged_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                          [&] { return gated_ >= count; });
        }
        void release(const QString& device) {
            const std::lock_guard lock(mutex_);
            open(entries_[device]);
        }
        void close() {
            const std::lock_guard lock(mutex_);
            closed_ = true;
            for (auto& [device, entry] : entries_) {
                open(entry);
            }
        }

    private:
        struct Entry {
            std::promise<void> promise;
            std::shared_future<void> future = promise.get_future().share();
            bool released = false;
        };
        static void open(Entry& entry) {
            if (!entry.released) {
                entry.released = true;
                entry.promise.set_value();
            }
        }

        std::mutex mutex_;
        std::condition_variable gatedChanged_;
        bool closed_ = false;
        int gated_ = 0;
        std::map<QString, Entry> entries_;
    };

    std::shared_ptr<Gates> gates_ = std::make_shared<Gates>();
};

// An app that takes every request and never answers (until the test ends): each call that
// the program sends waits for its whole socket time-out.
struct HungApp {
    explicit HungApp(const QString& socketPath) : app(socketPath) {
        app.setResponder(held.responder());
    }
    FakeApp app;
    HeldAnswers held; // ends first: see HeldAnswers
};

// The answers to calls numbered 1 to `calls`, given the JSON text of each call's id (the
// number, or a string that starts with it, as "17:..."). Each call must be answered once,
// with the tool error of an unavailable app. Answers are compared as bytes: parsing one
// with an id of a megabyte would take longer than the program takes to write it.
class UnavailableAnswers {
public:
    UnavailableAnswers(int calls, std::function<QByteArray(int)> idText)
        : seen_(calls + 1, false), idText_(std::move(idText)) {}

    void take(const QByteArray& line) {
        const QByteArray prefix = R"({"id":)";
        ASSERT_TRUE(line.startsWith(prefix)) << line.left(200).constData();
        qsizetype end = prefix.size() + (line.mid(prefix.size(), 1) == "\"" ? 1 : 0);
        int number = 0;
        for (; end < line.size() && std::isdigit(static_cast<unsigned char>(line[end])) &&
               number < static_cast<int>(seen_.size());
             ++end) {
            number = number * 10 + (line[end] - '0');
        }
        ASSERT_TRUE(number >= 1 && number < static_cast<int>(seen_.size()) && !seen_[number])
            << "unexpected answer " << line.left(200).constData();
        seen_[number] = true;
        ++count_;
        const QByteArray expected =
            prefix + idText_(number) + R"(,"jsonrpc":"2.0","result":)" +
            QJsonDocument(unavailableResult()).toJson(QJsonDocument::Compact) + '}';
        EXPECT_TRUE(line == expected)
            << "answer to call " << number << ": " << line.left(100).constData() << "..."
            << line.right(300).constData();
    }
    int count() const { return count_; }

private:
    static QJsonObject unavailableResult() {
        return QJsonObject{
            {"content", QJsonArray{QJsonObject{{"type", "text"}, {"text", kUnavailableText}}}},
            {"isError", true}};
    }

    std::vector<bool> seen_;
    std::function<QByteArray(int)> idText_;
    int count_ = 0;
};

// A client of the fake app on its own socket, written and read by the test directly.
class RawClient {
public:
    explicit RawClient(const QString& socketPath)
        : fd_(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        const sockaddr_un address = makeUnixAddress(socketPath);
        connected_ =
            fd_.valid() &&
            ::connect(fd_.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    }

    bool connected() const { return connected_; }
    void sendRequestFor(const QString& device) {
        ControlRequest request;
        request.action = QStringLiteral("get_device_state");
        request.deviceID = device;
        writeBridgeLine(fd_.get(), encodeBridgeRequest(request));
    }
    // Everything the app sends until it closes the connection.
    QByteArray readToEnd() {
        QByteArray all;
        char buffer[4096];
        for (;;) {
            const ssize_t got = ::recv(fd_.get(), buffer, sizeof buffer, 0);
            if (got <= 0) {
                return all;
            }
            all.append(buffer, got);
        }
    }

private:
    UniqueFd fd_;
    bool connected_ = false;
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
    HeldAnswers held;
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

// A thousand calls against an app that holds every answer: sixteen reach the app, sixteen
// more wait in the program without a thread each, the rest are answered at once with the
// tool error, in order, a ping is still answered at once, and once the app answers, every
// call that was kept is answered. The program waits for each answer for its real socket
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
    constexpr int kKept = McpServer::kCallThreads + McpServer::kWaitingCalls;
    QByteArrayList lines;
    for (int id = 1; id <= kCalls; ++id) {
        lines << QJsonDocument(toolCall(id, "get_device_state", QJsonObject{{"device_id", "held"}}))
                     .toJson(QJsonDocument::Compact);
    }
    lines << QJsonDocument(request("ping", "ping")).toJson(QJsonDocument::Compact);
    mcp.send(lines.join('\n'));
    ASSERT_TRUE(app.waitForRequests(McpServer::kCallThreads, 30'000));
    // No kept call can be answered before the release, so the refusals come first, then
    // the ping's answer.
    for (int id = kKept + 1; id <= kCalls; ++id) {
        const QJsonObject refused = mcp.read();
        ASSERT_EQ(refused.value("id"), QJsonValue(id));
        EXPECT_TRUE(resultIsError(refused));
        EXPECT_EQ(resultText(refused), kUnavailableText);
    }
    EXPECT_EQ(mcp.read().value("id"), QJsonValue("ping"));
    EXPECT_EQ(app.requests().size(), McpServer::kCallThreads);
    // A sanitizer may start a thread of its own meanwhile.
    EXPECT_LE(mcp.statusNumber("Threads"), idle + McpServer::kCallThreads + 2);

    held.release("held");
    std::vector<bool> answered(kKept + 1, false);
    for (int i = 0; i < kKept; ++i) {
        const QJsonObject answer = mcp.read(20'000);
        ASSERT_FALSE(answer.isEmpty()) << "after " << i << " answers";
        const int id = answer.value("id").toInt();
        ASSERT_TRUE(id >= 1 && id <= kKept && !answered[id]) << id;
        answered[id] = true;
        EXPECT_FALSE(resultIsError(answer));
    }
    EXPECT_EQ(app.requests().size(), kKept);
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

// Against a hung app, a client that keeps sending cannot grow the program without end: calls
// beyond those that may wait are answered at once with the tool error, before a ping sent
// after them, and a thousand calls with ids of 1 MB each keep the program's peak memory far
// below the gigabyte that they add up to.
TEST_F(McpToolCallPeerTest, HungAppRefusesCallsBeyondTheBoundAndKeepsMemoryBounded) {
    HungApp hung(scratch.socketPath());
    McpProcess mcp(scratch.environment());
    mcp.send(request(0, "ping"));
    ASSERT_EQ(mcp.read().value("id"), QJsonValue(0));

    constexpr int kCalls = 1000;
    // Spelled out rather than written by Qt's JSON writer, which takes a tenth of a second
    // for a string of a megabyte. Where memory is not measured, short ids keep the sanitizer
    // run quick.
    const QByteArray padding(kSanitized ? 1024 : 1024 * 1024, 'x');
    const QByteArray call =
        R"(,"method":"tools/call","params":{"name":"get_device_state","arguments":{"device_id":"hung"}}})";
    const auto idText = [&padding](int n) {
        return '"' + QByteArray::number(n) + ':' + padding + '"';
    };
    UnavailableAnswers answers(kCalls, idText);
    for (int n = 1; n <= kCalls; ++n) {
        mcp.send(R"({"jsonrpc":"2.0","id":)" + idText(n) + call);
        // What is ready is read at once, so that neither side's pipe stays full.
        while (const std::optional<QByteArray> line = mcp.readLine(0)) {
            answers.take(*line);
        }
    }
    mcp.send(request("after", "ping"));
    const QByteArray pong = R"({"id":"after","jsonrpc":"2.0","result":{}})";
    for (std::optional<QByteArray> line = mcp.readLine(); line != pong; line = mcp.readLine()) {
        ASSERT_TRUE(line.has_value()) << "no answer to the ping after the calls";
        answers.take(*line);
    }
    EXPECT_GE(answers.count(), kCalls - McpServer::kCallThreads - McpServer::kWaitingCalls);
    if (!kSanitized) {
        const double peakMiB = mcp.statusNumber("VmHWM") / 1024;
        EXPECT_GT(peakMiB, 0);
        EXPECT_LT(peakMiB, kPeakMemoryBoundMiB);
    }
}

// The end of input drops the calls still waiting for a thread, answering each at once with
// the tool error: only the calls already sent to the app are waited for, so the program ends
// within one bridge time-out however many calls were sent.
TEST_F(McpToolCallPeerTest, EndOfInputDropsWaitingCallsAndEndsWithTheCallsInFlight) {
    HungApp hung(scratch.socketPath());
    McpProcess mcp(scratch.environment());
    constexpr int kCalls = 1000;
    QByteArrayList lines;
    for (int n = 1; n <= kCalls; ++n) {
        lines << QJsonDocument(toolCall(n, "get_device_state", QJsonObject{{"device_id", "hung"}}))
                     .toJson(QJsonDocument::Compact);
    }
    mcp.send(lines.join('\n'));
    ASSERT_TRUE(hung.app.waitForRequests(McpServer::kCallThreads, 30'000));

    QElapsedTimer sinceEnd;
    sinceEnd.start();
    mcp.closeInput();
    // The calls in flight end with their socket time-out; a generous margin on top lets a
    // busy machine schedule them, yet stays well below a second round of time-outs.
    const int timeoutMs = static_cast<int>(BridgeTimings().io * 1000);
    const std::optional<int> status = mcp.waitForExit(timeoutMs + timeoutMs * 2 / 3);
    ASSERT_EQ(status, std::optional<int>(0))
        << "still running " << sinceEnd.elapsed() << " ms after the end of input";
    UnavailableAnswers answers(kCalls, [](int n) { return QByteArray::number(n); });
    while (const std::optional<QByteArray> line = mcp.readLine(0)) {
        answers.take(*line);
    }
    EXPECT_EQ(answers.count(), kCalls);
    EXPECT_EQ(hung.app.requests().size(), McpServer::kCallThreads);
}

// The fixture's own end, while the fake app still serves: the held answer is let go, and a
// connection accepted before the end whose request comes only during it is closed
// unanswered, touching nothing that is gone.
TEST_F(McpToolCallPeerTest, HungAppEndsWhileAConnectionStillSpeaks) {
    auto hung = std::make_unique<HungApp>(scratch.socketPath());
    RawClient held(scratch.socketPath());
    ASSERT_TRUE(held.connected());
    held.sendRequestFor(QStringLiteral("A"));
    ASSERT_TRUE(hung->held.waitForGated(1, 20'000));
    RawClient late(scratch.socketPath());
    ASSERT_TRUE(late.connected());
    ASSERT_TRUE(hung->app.waitForConnections(2, 20'000));

    std::thread end([&hung] { hung.reset(); });
    // Only the end lets the held answer go; the late request comes after it, while the end
    // waits for the late connection.
    const QByteArray answer = held.readToEnd();
    late.sendRequestFor(QStringLiteral("A"));
    end.join();
    EXPECT_EQ(late.readToEnd(), QByteArray());
    ASSERT_TRUE(answer.endsWith('\n')) << answer.constData();
    const ControlReply reply = decodeBridgeReply(answer.chopped(1));
    ASSERT_TRUE(reply.devices.has_value());
    ASSERT_EQ(reply.devices->size(), 1);
    EXPECT_EQ(reply.devices->at(0).id, QStringLiteral("A"));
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
