#pragma once

#include "mcp/tool_call_handler.h"

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

namespace nimbral {

// The Model Context Protocol side of nimbral-mcp: JSON-RPC 2.0, one message per line, with
// "initialize", "ping", "tools/list" and "tools/call". Requests are served whether or not
// "initialize" came first. Quick methods are answered on the reading thread; each tool call
// runs on a thread of its own, since it blocks on the app for up to the bridge's time-outs,
// and several may be in flight at once.
class McpServer {
public:
    // Receives each outgoing message as one whole line ending in a line feed. Called under
    // the server's output lock, so lines never interleave.
    using Sink = std::function<void(const QByteArray& line)>;

    explicit McpServer(Sink sink, ToolCallHandler handler = ToolCallHandler());
    ~McpServer();
    McpServer(const McpServer&) = delete;
    McpServer& operator=(const McpServer&) = delete;

    // Handles one incoming line (without its line feed).
    void handleLine(const QByteArray& line);

    // Waits until every tool call in flight has written its answer.
    void finish();

    // Reads lines from the descriptor until it ends, then lets the calls in flight
    // finish. Returns the process's exit status.
    int run(int inputFd);

    static constexpr char kServerName[] = "Nimbral";
    static constexpr char kServerVersion[] = "0.1.0";

private:
    struct Call {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };

    void handleMessage(const QJsonObject& message);
    void dispatch(const QJsonValue& id, const QString& method, const QJsonValue& params);
    void startCall(const QJsonValue& id, const QString& name, const QJsonObject& arguments);
    void respond(const QJsonValue& id, const QJsonObject& result);
    void fail(const QJsonValue& id, int code, const char* message);
    void send(const QJsonObject& message);
    void reapFinishedCalls();

    Sink sink_;
    ToolCallHandler handler_;
    std::mutex outputMutex_;
    std::mutex callsMutex_;
    std::list<Call> calls_;
};

} // namespace nimbral
