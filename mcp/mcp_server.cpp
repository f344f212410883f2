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

char* putUtf8(char* out, char32_t c) {
    if (c < 0x80) {
        *out++ = static_cast<char>(c);
    } else if (c < 0x800) {
        *out++ = static_cast<char>(0xc0 | (c >> 6));
        *out++ = static_cast<char>(0x80 | (c & 0x3f));
    } else if (c < 0x10000) {
        *out++ = static_cast<char>(0xe0 | (c >> 12));
        *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3f));
        *out++ = static_cast<char>(0x80 | (c & 0x3f));
    } else {
        *out++ = static_cast<char>(0xf0 | (c >> 18));
        *out++ = static_cast<char>(0x80 | ((c >> 12) & 0x3f));
        *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3f));
        *out++ = static_cast<char>(0x80 | (c & 0x3f));
    }
    return out;
}

char* putEscape(char* out, char16_t unit) {
    static constexpr char kHex[] = "0123456789abcdef";
    *out++ = '\\';
    *out++ = 'u';
    for (const int shift : {12, 8, 4, 0}) {
        *out++ = kHex[(unit >> shift) & 0xf];
    }
    return out;
}

// An id (a string, a number or null) as JSON text, written as Qt's writer writes it. That
// writer copies a string several times on the way, so that an id as long as a line took a
// tenth of a second per answer; a string is written here in one pass.
QByteArray jsonText(const QJsonValue& id) {
    if (!id.isString()) {
        const QByteArray array = QJsonDocument(QJsonArray{id}).toJson(QJsonDocument::Compact);
        return array.mid(1, array.size() - 2);
    }
    const QString string = id.toString();
    // At most six bytes per UTF-16 unit (an escape), and the quotes; pages never written
    // are never touched.
    QByteArray text(string.size() * 6 + 2, Qt::Uninitialized);
    char* out = text.data();
    *out++ = '"';
    for (qsizetype i = 0; i < string.size(); ++i) {
        const char16_t unit = string.at(i).unicode();
        const char16_t next = i + 1 < string.size() ? string.at(i + 1).unicode() : 0;
        const char* shortEscape = nullptr;
        switch (unit) {
        case '"':
            shortEscape = "\\\"";
            break;
        case '\\':
            shortEscape = "\\\\";
            break;
        case '\b':
            shortEscape = "\\b";
            break;
        case '\f':
            shortEscape = "\\f";
            break;
        case '\n':
            shortEscape = "\\n";
            break;
        case '\r':
            shortEscape = "\\r";
            break;
        case '\t':
            shortEscape = "\\t";
            break;
        default:
            break;
        }
        if (shortEscape != nullptr) {
            *out++ = shortEscape[0];
            *out++ = shortEscape[1];
        } else if (unit < 0x20) {
            out = putEscape(out, unit);
        } else if (QChar::isHighSurrogate(unit) && QChar::isLowSurrogate(next)) {
            out = putUtf8(out, QChar::surrogateToUcs4(unit, next));
            ++i;
        } else if (QChar::isSurrogate(unit)) {
            // Half a pair is no character; escaped, it reads back as it was.
            out = putEscape(out, unit);
        } else {
            out = putUtf8(out, unit);
        }
    }
    *out++ = '"';
    text.truncate(out - text.constData());
    return text;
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
    handleMessage(document.object(), text.size());
}

void McpServer::handleMessage(const QJsonObject& message, qsizetype lineBytes) {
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
        dispatch(id, method.toString(), message.value(QLatin1String("params")), lineBytes);
    } catch (const std::exception&) {
        fail(id, kInternalError, "Internal error");
    }
}

void McpServer::dispatch(const QJsonValue& id, const QString& method, const QJsonValue& rawParams,
                         qsizetype lineBytes) {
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
    startCall(id, name.toString(), arguments.toObject(), lineBytes);
}

void McpServer::startCall(const QJsonValue& id, const QString& name, const QJsonObject& arguments,
                          qsizetype lineBytes) {
    const auto answer = [this, id, name, arguments] {
        try {
            // A call that has not reached the app by the end of input is dropped, so that
            // the process waits only for the calls already in flight.
            respond(id, inputEnded_ ? ToolCallHandler::appUnavailableResult()
                                    : handler_.callToolHandler(name, arguments));
        } catch (const std::exception&) {
            fail(id, kInternalError, "Internal error");
        }
    };
    if (inlineCalls_) {
        answer();
        return;
    }
    if (!hold(lineBytes)) {
        // The calls ahead of this one are still waiting for the app.
        respond(id, ToolCallHandler::appUnavailableResult());
        return;
    }
    try {
        calls_.post([this, answer, lineBytes] {
            answer();
            release(lineBytes);
        });
    } catch (const std::system_error& e) {
        release(lineBytes);
        qCWarning(lcMcp) << "cannot run a tool call:" << e.what();
        throw; // answered as an internal error by handleMessage
    } catch (...) {
        // Whatever stopped the call from being queued, its place is free again: a slot kept
        // here would be kept for good, and enough of them would refuse every later call.
        release(lineBytes);
        throw;
    }
}

bool McpServer::hold(qsizetype lineBytes) {
    const std::lock_guard lock(heldMutex_);
    if (heldCalls_ >= kCallThreads + kWaitingCalls || heldBytes_ + lineBytes > kHeldCallBytes) {
        return false;
    }
    ++heldCalls_;
    heldBytes_ += lineBytes;
    return true;
}

void McpServer::release(qsizetype lineBytes) {
    const std::lock_guard lock(heldMutex_);
    --heldCalls_;
    heldBytes_ -= lineBytes;
}

void McpServer::dropWaitingCalls() {
    inputEnded_ = true;
    // Each answers at once, as the flag is set.
    for (const std::function<void()>& call : calls_.takeWaiting()) {
        call();
    }
}

void McpServer::finish() {
    calls_.waitIdle();
}

void McpServer::respond(const QJsonValue& id, const QJsonObject& result) {
    send(id, "result", result);
}

void McpServer::fail(const QJsonValue& id, int code, const char* message) {
    send(id, "error",
         QJsonObject{{QStringLiteral("code"), code},
                     {QStringLiteral("message"), QString::fromLatin1(message)}});
}

void McpServer::send(const QJsonValue& id, const char* member, const QJsonObject& value) {
    // One answer is built at a time: each holds copies of its id, which a client may make
    // as long as a line, and calls that end together would otherwise hold as many at once.
    const std::lock_guard lock(outputMutex_);
    const QByteArray idText = jsonText(id);
    const QByteArray valueText = QJsonDocument(value).toJson(QJsonDocument::Compact);
    QByteArray line;
    line.reserve(idText.size() + valueText.size() + 64);
    line.append(R"({"id":)").append(idText).append(R"(,"jsonrpc":"2.0",")");
    line.append(member).append("\":").append(valueText).append("}\n");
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
                // Read in place: a copy of a long line would cost as much again.
                handleLine(QByteArray::fromRawData(pending.constData() + start, end - start));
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
    // The client has ended; a call still waiting for a thread behind calls to an app that
    // does not answer would otherwise hold the process for one time-out per round of
    // kCallThreads calls.
    dropWaitingCalls();
    finish();
    return 0;
}

} // namespace nimbral
