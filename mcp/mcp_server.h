#pragma once

#include "ipc/bridge_worker_pool.h"
#include "mcp/tool_call_handler.h"

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>

#include <atomic>
#include <functional>
#include <mutex>

namespace nimbral {

// The Model Context Protocol side of nimbral-mcp: JSON-RPC 2.0, one message per line, with
// "initialize", "ping", "tools/list" and "tools/call". Requests are served whether or not
// "initialize" came first. Quick methods are answered on the reading thread; tool calls
// block on the app for up to the bridge's time-outs, so they run on a pool of at most
// kCallThreads threads, several in flight at once. The bridge serves no more than that
// many at a time, so more threads would gain nothing; calls beyond them wait in order.
// Only so many may wait: a client that keeps sending to an app that does not answer would
// otherwise grow the process without end, so a call beyond the bound is answered at once
// with the tool error of an unavailable app.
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

    // Reads lines from the descriptor until it ends, then answers the calls still waiting
    // for a thread with the tool error of an unavailable app, without sending them, and
    // lets the calls in flight finish. Returns the process's exit status. A line longer
    // than kMaxLineBytes is answered with a parse error without being kept, and reading
    // goes on after it.
    int run(int inputFd);

    static constexpr int kCallThreads = 16;
    // Enough for a burst of calls while the threads are busy; each waiting call keeps its
    // request.
    static constexpr int kWaitingCalls = 16;
    // A request is a few hundred bytes; this is far beyond any, yet keeps a client that
    // never sends a line feed from growing the buffer without end.
    static constexpr qsizetype kMaxLineBytes = 4 * 1024 * 1024;
    // What the calls in flight and waiting may hold of their request lines between them,
    // so that calls of the longest lines cannot add up to many times that: tens of thousands
    // of requests of the usual size, and room for at least one of the longest.
    static constexpr qsizetype kHeldCallBytes = 16 * 1024 * 1024;
    static_assert(kHeldCallBytes >= kMaxLineBytes);

    static constexpr char kServerName[] = "Nimbral";
    static constexpr char kServerVersion[] = "0.1.0";

private:
    // `lineBytes` is the size of the request line, which a tool call holds until it ends.
    void handleMessage(const QJsonObject& message, qsizetype lineBytes);
    void dispatch(const QJsonValue& id, const QString& method, const QJsonValue& params,
                  qsizetype lineBytes);
    void startCall(const QJsonValue& id, const QString& name, const QJsonObject& arguments,
                   qsizetype lineBytes);
    // Counts a call as held when the bounds leave room for it.
    bool hold(qsizetype lineBytes);
    void release(qsizetype lineBytes);
    void dropWaitingCalls();
    void respond(const QJsonValue& id, const QJsonObject& result);
    void fail(const QJsonValue& id, int code, const char* message);
    // Writes the answer to `id` whose `member` ("result" or "error") is `value`.
    void send(const QJsonValue& id, const char* member, const QJsonObject& value);

    Sink sink_;
    ToolCallHandler handler_;
    std::mutex outputMutex_;
    std::mutex heldMutex_;
    int heldCalls_ = 0; // in flight and waiting
    qsizetype heldBytes_ = 0;
    // Set at the end of input: a call that has not reached the app by then never does.
    std::atomic<bool> inputEnded_ = false;
    // Last, so that it is stopped (its threads joined) before the members its calls use go.
    const bool inlineCalls_;
    BridgeWorkerPool calls_;
};

} // namespace nimbral
