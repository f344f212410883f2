#include "mcp/mcp_server.h"

#include "mcp/mcp_log.h"
#include "mcp/tool_catalog.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <system_error>
#include <utility>

#include <unistd.h>

namespace nimbral {
namespace {

// JSON-RPC 2.0 error codes.
constexpr int kParseError = -32700;
constexpr int kInvalidRequest = -32600;
constexpr int kMethodNotFound = -32601;
constexpr int kInvalidParams = -32602;
constexpr int kInternalError = -32603;

// Newest first; a client asking for anything else is offered the newest.
const QStringList& supportedProtocolVersions() {
    static const QStringList versions = {
        QStringLiteral("2025-11-25"),
        QStringLiteral("2025-06-18"),
        QStringLiteral("2025-03-26"),
        QStringLiteral("2024-11-05"),
    };
    return versions;
}

bool validId(const QJsonValue& id) {
    return id.isString() || id.isDouble();
}

} // namespace

McpServer::McpServer(Sink sink, ToolCallHandler handler, int callThreads)
    : sink_(std::move(sink)), handler_(std::move(handler)), inlineCalls_(callThreads <= 0),
      calls_(std::max(callThreads, 1), "nimbral-mcp-call") {}

McpServer::~McpServer() {
    finish();
}

void McpServer::handleLine(const QByteArray& line) {
    const QByteArray text = line.endsWith('\r') ? line.chopped(1) : line;
    if (text.trimmed().isEmpty()) {
        return;
    }
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError) {
        // The JSON reader takes only objects and arrays as documents; a bare scalar such as
        // 42 is still JSON, just not a request. Wrapped, it is an array of one value;
        // "1,2" or two objects separated by a comma would parse too, yet are not JSON.
        QJsonParseError wrapped{};
        const QJsonDocument scalar = QJsonDocument::fromJson('[' + text + ']', &wrapped);
        if (wrapped.error == QJsonParseError::NoError && scalar.array().size() == 1) {
            fail(QJsonValue::Null, kInvalidRequest, "Invalid Request");
        } else {
            fail(QJsonValue::Null, kParseError, "Parse error");
        }
        return;
    }
    // Batches are not taken: every message stands on its own line.
    if (!document.isObject()) {
        fail(QJsonValue::Null, kInvalidRequest, "Invalid Request");
        return;
    }
    handleMessage(document.object());
}

void McpServer::handleMessage(const QJsonObject& message) {
    const bool hasId = message.contains(QLatin1String("id"));
    const QJsonValue id = message.value(QLatin1String("id"));
    const QJsonValue replyId = validId(id) ? id : QJsonValue(QJsonValue::Null);
    const QJsonValue method = message.value(QLatin1String("method"));
    if (method.isUndefined()) {
        // A response to a request of ours; the server sends none, so there is nothing
        // to match it with.
        if (message.contains(QLatin1String("result")) || message.contains(QLatin1String("error"))) {
            return;
        }
        fail(replyId, kInvalidRequest, "Invalid Request");
        return;
    }
    if (message.value(QLatin1String("jsonrpc")) != QJsonValue(QStringLiteral("2.0")) ||
        !method.isString() || (hasId && !validId(id))) {
        fail(replyId, kInvalidRequest, "Invalid Request");
        return;
    }
    if (!hasId) {
        // A notification ("notifications/initialized", "notifications/cancelled", ...) is
        // never answered.
        return;
    }
    try {
        dispatch(id, method.toString(), message.value(QLatin1String("params")));
    } catch (const std::exception&) {
        fail(id, kInternalError, "Internal error");
    }
}

void McpServer::dispatch(const QJsonValue& id, const QString& method, const QJsonValue& rawParams) {
    const bool knownMethod =
        method == QLatin1String("initialize") || method == QLatin1String("ping") ||
        method == QLatin1String("tools/list") || method == QLatin1String("tools/call");
    if (!knownMethod) {
        fail(id, kMethodNotFound, "Method not found");
        return;
    }
    const bool noParams = rawParams.isUndefined() || rawParams.isNull();
    if (!noParams && !rawParams.isObject()) {
        fail(id, kInvalidParams, "Invalid params");
        return;
    }
    const QJsonObject params = rawParams.toObject();

    if (method == QLatin1String("initialize")) {
        const QJsonValue requested = params.value(QLatin1String("protocolVersion"));
        if (!requested.isString()) {
            fail(id, kInvalidParams, "Invalid params");
            return;
        }
        const QString version = supportedProtocolVersions().contains(requested.toString())
                                    ? requested.toString()
                                    : supportedProtocolVersions().first();
        respond(id, QJsonObject{
                        {QStringLiteral("protocolVersion"), version},
                        {QStringLiteral("capabilities"),
                         QJsonObject{{QStringLiteral("tools"), QJsonObject()}}},
                        {QStringLiteral("serverInfo"),
                         QJsonObject{{QStringLiteral("name"), QLatin1String(kServerName)},
                                     {QStringLiteral("version"), QLatin1String(kServerVersion)}}},
                    });
        return;
    }
    if (method == QLatin1String("ping")) {
        respond(id, QJsonObject());
        return;
    }
    if (method == QLatin1String("tools/list")) {
        respond(id, ToolCatalog::listToolsHandler(params));
        return;
    }
    // "tools/call": a call without a name, or with arguments that are not an object, is
    // not a tool call at all.
    const QJsonValue name = params.value(QLatin1String("name"));
    const QJsonValue arguments = params.value(QLatin1String("arguments"));
    const bool noArguments = arguments.isUndefined() || arguments.isNull();
    if (!name.isString() || (!noArguments && !arguments.isObject())) {
        fail(id, kInvalidParams, "Invalid params");
        return;
    }
    startCall(id, name.toString(), arguments.toObject());
}

void McpServer::startCall(const QJsonValue& id, const QString& name, const QJsonObject& arguments) {
    const auto call = [this, id, name, arguments] {
        try {
            respond(id, handler_.callToolHandler(name, arguments));
        } catch (const std::exception&) {
            fail(id, kInternalError, "Internal error");
        }
    };
    if (inlineCalls_) {
        call();
        return;
    }
    try {
        calls_.post(call);
    } catch (const std::system_error& e) {
        qCWarning(lcMcp) << "cannot run a tool call:" << e.what();
        throw; // answered as an internal error by handleMessage
    }
}

void McpServer::finish() {
    calls_.waitIdle();
}

void McpServer::respond(const QJsonValue& id, const QJsonObject& result) {
    send(QJsonObject{
        {QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
        {QStringLiteral("id"), id},
        {QStringLiteral("result"), result},
    });
}

void McpServer::fail(const QJsonValue& id, int code, const char* message) {
    send(QJsonObject{
        {QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
        {QStringLiteral("id"), id},
        {QStringLiteral("error"),
         QJsonObject{{QStringLiteral("code"), code},
                     {QStringLiteral("message"), QString::fromLatin1(message)}}},
    });
}

void McpServer::send(const QJsonObject& message) {
    QByteArray line = QJsonDocument(message).toJson(QJsonDocument::Compact);
    line.append('\n');
    const std::lock_guard lock(outputMutex_);
    sink_(line);
}

int McpServer::run(int inputFd) {
    QByteArray pending;
    // Set while the rest of an over-long line, already answered, is skipped.
    bool skipping = false;
    const auto refuseLongLine = [this] {
        fail(QJsonValue::Null, kParseError, "Parse error");
    };
    char buffer[65536];
    for (;;) {
        const ssize_t count = ::read(inputFd, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            break;
        }
        pending.append(buffer, count);
        qsizetype start = 0;
        for (qsizetype end = pending.indexOf('\n', start); end >= 0;
             end = pending.indexOf('\n', start)) {
            if (skipping) {
                skipping = false;
            } else if (end - start > kMaxLineBytes) {
                refuseLongLine();
            } else {
                handleLine(pending.sliced(start, end - start));
            }
            start = end + 1;
        }
        pending.remove(0, start);
        if (pending.size() > kMaxLineBytes && !skipping) {
            refuseLongLine();
            skipping = true;
        }
        if (skipping) {
            pending.clear();
        }
    }
    // A last message without its line feed still counts.
    if (!skipping) {
        handleLine(pending);
    }
    finish();
    return 0;
}

} // namespace nimbral
