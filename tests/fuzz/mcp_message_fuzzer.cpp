// Feeds one client line to the tool server, with the rest of the input as the app's reply
// to any tool call it makes. Every line the server writes must be one JSON object.
#include "core/util/json_fields.h"
#include "mcp/mcp_server.h"

#include <QJsonDocument>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const qsizetype split = input.indexOf('\n');
    const QByteArray message = split < 0 ? input : input.left(split);
    const QByteArray reply = split < 0 ? QByteArray() : input.mid(split + 1);

    const auto check = [](const QByteArray& line) {
        if (!line.endsWith('\n') || line.count('\n') != 1 ||
            !QJsonDocument::fromJson(line).isObject()) {
            std::abort();
        }
    };
    const nimbral::ToolCallHandler handler([&reply](const nimbral::ControlRequest&) {
        return nimbral::ControlReply::fromJson(nimbral::json::parseObject(reply));
    });
    nimbral::McpServer server(check, handler);
    server.handleLine(message);
    server.finish();
    return 0;
}
