#pragma once

#include "ipc/bridge_worker_pool.h"
#include "mcp/tool_call_handler.h"

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>

#include <functional>
#include <mutex>

namespace nimbral {

// The Model Context Protocol side of nimbral-mcp: JSON-RPC 2.0, one message per line, with
// "initialize", "ping", "tools/list" and "tools/call". Requests are served whether or not
// "initialize" came first. Quick methods are answered on the reading thread; tool calls
// block on the app for up to the bridge's time-outs, so they run on a pool of at most
// kCallThreads threads, several in flight at once. The bridge serves no more than that
// many at a time, so more threads would gain nothing; calls beyond them wait in order.
class McpServer {
public:
    // Receives each outgoing message as one whole line ending in a line feed. Called under
    // the server's output lock, so lines never interleave.
    using Sink = std::function<void(const QByteArray& line)>;

    // `callThreads` 0 answers each tool call on the thread that hands in its line, for
    // harnesses that must not hop threads per message.
    explicit McpServer(Sink sink, ToolCallHandler handler = ToolCallHandler(),
                       int callThreads = kCallThreads);
    ~McpServer();
    McpServer(const McpServer&) = delete;
    McpServer& operator=(const McpServer&) = delete;

    // Handles one incoming line (without its line feed).
    void handleLine(const QByteArray& line);

    // Waits until every tool call in flight has written its answer.
    void finish();

    // Reads lines from the descriptor until it ends, then lets the calls in flight
    // finish. Returns the process's exit status. A line longer than kMaxLineBytes is
    // answered with a parse error without being kept, and reading goes on after it.
    int run(int inputFd);

    static constexpr int kCallThreads = 16;
    // A request is a few hundred bytes; this is far beyond any, yet keeps a client that
    // never sends a line feed from growing the buffer without end.
    static constexpr qsizetype kMaxLineBytes = 4 * 1024 * 1024;

    static constexpr char kServerName[] = "Nimbral";
    static constexpr char kServerVersion[] = "0.1.0";

private:
    void handleMessage(const QJsonObject& message);
    void dispatch(const QJsonValue& id, const QString& method, const QJsonValue& params);
    void startCall(const QJsonValue& id, const QString& name, const QJsonObject& arguments);
    void respond(const QJsonValue& id, const QJsonObject& result);
    void fail(const QJsonValue& id, int code, const char* message);
    void send(const QJsonObject& message);

    Sink sink_;
    ToolCallHandler handler_;
    std::mutex outputMutex_;
    // Last, so that it is stopped (its threads joined) before the members its calls use go.
    const bool inlineCalls_;
    BridgeWorkerPool calls_;
};

} // namespace nimbral
