// Feeds one client message to the tool server, with the app's reply to any tool call it
// makes. Every line the server writes must be one JSON object.
//
// Input: a selector byte, then the message bytes up to the first line feed, then the reply
// bytes. A selector from "0" to ";" names one of the twelve tools in list order, and the
// message bytes spell its arguments (key, type and value per entry), so that the argument
// checks are reached without the fuzzer having to find JSON first; any other selector
// passes the message bytes as the whole line. Reply bytes starting with "{" are the app's
// reply line; others give a snapshot whose state time is read from them, to reach the date
// limits of the result.
#include "core/util/json_fields.h"
#include "mcp/mcp_server.h"
#include "mcp/tool_catalog.h"

#include <QJsonDocument>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

QJsonObject spellArguments(const QByteArray& bytes) {
    static const char* const keys[] = {"device_id",  "enabled", "speed", "angle_low",
                                       "angle_high", "minutes", "extra"};
    QJsonObject arguments;
    for (qsizetype i = 0; i + 2 < bytes.size(); i += 3) {
        const auto key = static_cast<std::uint8_t>(bytes[i]);
        const auto type = static_cast<std::uint8_t>(bytes[i + 1]);
        const auto value = static_cast<std::int8_t>(bytes[i + 2]);
        QJsonValue json;
        switch (type % 5) {
        case 0:
            json = value == 0 ? QString() : QStringLiteral("A");
            break;
        case 1:
            json = (value & 1) != 0;
            break;
        case 2:
            json = static_cast<int>(value) * 3;
            break;
        case 3:
            json = static_cast<double>(value) + 0.5;
            break;
        default:
            json = QJsonValue::Null;
            break;
        }
        arguments.insert(QString::fromLatin1(keys[key % std::size(keys)]), json);
    }
    return arguments;
}

nimbral::ControlReply appReply(const QByteArray& bytes) {
    if (bytes.startsWith('{')) {
        return nimbral::ControlReply::fromJson(nimbral::json::parseObject(bytes));
    }
    nimbral::DeviceSnapshot snapshot(QStringLiteral("A"), QStringLiteral("Purifier"));
    double stateAt = 0;
    std::memcpy(&stateAt, bytes.leftJustified(sizeof stateAt, '\0').constData(), sizeof stateAt);
    snapshot.connected = true;
    snapshot.stateAt = stateAt;
    return nimbral::ControlReply{QList<nimbral::DeviceSnapshot>{snapshot}, {}, {}};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::uint8_t selector = data[0];
    const QByteArray input(reinterpret_cast<const char*>(data + 1),
                           static_cast<qsizetype>(size - 1));
    const qsizetype split = input.indexOf('\n');
    const QByteArray text = split < 0 ? input : input.left(split);
    const QByteArray reply = split < 0 ? QByteArray() : input.mid(split + 1);

    QByteArray message = text;
    const QStringList& names = nimbral::ToolCatalog::toolNames();
    const int tool = selector - '0';
    if (tool >= 0 && tool < names.size()) {
        message = QJsonDocument(QJsonObject{
                                    {"jsonrpc", "2.0"},
                                    {"id", 1},
                                    {"method", "tools/call"},
                                    {"params", QJsonObject{{"name", names.at(tool)},
                                                           {"arguments", spellArguments(text)}}},
                                })
                      .toJson(QJsonDocument::Compact);
    }

    // One server for the whole run, answering tool calls on this thread: an input costs
    // neither a thread's start nor a hand-over to one.
    static QByteArray currentReply;
    static nimbral::McpServer server(
        [](const QByteArray& line) {
            if (!line.endsWith('\n') || line.count('\n') != 1 ||
                !QJsonDocument::fromJson(line).isObject()) {
                std::abort();
            }
        },
        nimbral::ToolCallHandler(
            [](const nimbral::ControlRequest&) { return appReply(currentReply); }),
        0);
    currentReply = reply;
    server.handleLine(message);
    server.finish();
    return 0;
}
