// The protocol as a client sees it on the program's standard input and output.
#include "tests/mcp/bridge_scratch.h"
#include "tests/mcp/mcp_process.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

namespace nimbral::test {
namespace {

class McpProtocolPeerTest : public ::testing::Test {
protected:
    void TearDown() override {
        // Every run ends the same way: end of input, status 0, nothing on standard error,
        // and nothing on standard output that was not read as a protocol line.
        mcp.closeInput();
        EXPECT_EQ(mcp.waitForExit(), std::optional<int>(0));
        EXPECT_FALSE(mcp.crashed());
        EXPECT_EQ(mcp.readLine(0), std::nullopt);
        EXPECT_EQ(mcp.standardError(), QByteArray());
    }

    // Sends a line, then a ping as a marker, and returns what came before the marker's
    // answer: a notification or a client response must get nothing.
    QList<QJsonObject> exchange(const QByteArray& line) {
        mcp.send(line);
        const QString marker = QStringLiteral("marker-%1").arg(++markers_);
        mcp.send(request(marker, "ping"));
        QList<QJsonObject> answers;
        for (int i = 0; i < 4; ++i) {
            const QJsonObject message = mcp.read();
            if (message.value("id") == QJsonValue(marker)) {
                EXPECT_EQ(
                    message,
                    (QJsonObject{{"jsonrpc", "2.0"}, {"id", marker}, {"result", QJsonObject()}}));
                return answers;
            }
            answers.append(message);
            if (message.isEmpty()) {
                break;
            }
        }
        ADD_FAILURE() << "no answer to the marker ping";
        return answers;
    }

    BridgeScratch scratch;
    McpProcess mcp{scratch.environment()};

private:
    int markers_ = 0;
};

TEST_F(McpProtocolPeerTest, InitializeNegotiatesTheProtocolVersion) {
    const struct {
        const char* requested;
        const char* answered;
    } versions[] = {
        {"2025-11-25", "2025-11-25"}, {"2025-06-18", "2025-06-18"}, {"2025-03-26", "2025-03-26"},
        {"2024-11-05", "2024-11-05"}, {"2024-10-07", "2025-11-25"}, {"2099-01-01", "2025-11-25"},
    };
    int id = 0;
    for (const auto& v : versions) {
        SCOPED_TRACE(v.requested);
        mcp.send(
            request(++id, "initialize",
                    QJsonObject{{"protocolVersion", v.requested},
                                {"capabilities", QJsonObject()},
                                {"clientInfo", QJsonObject{{"name", "t"}, {"version", "1"}}}}));
        const QJsonObject expected{
            {"jsonrpc", "2.0"},
            {"id", id},
            {"result",
             QJsonObject{{"protocolVersion", v.answered},
                         {"capabilities", QJsonObject{{"tools", QJsonObject()}}},
                         {"serverInfo", QJsonObject{{"name", "Nimbral"}, {"version", "0.1.0"}}}}},
        };
        EXPECT_EQ(mcp.read(), expected);
    }
    // The notification that follows "initialize" is not answered.
    EXPECT_TRUE(exchange(R"({"jsonrpc":"2.0","method":"notifications/initialized"})").isEmpty());
}

TEST_F(McpProtocolPeerTest, MalformedMessagesGetTheStandardErrors) {
    const QJsonValue null = QJsonValue::Null;
    const struct {
        const char* line;
        QJsonValue id;
        int code;
    } cases[] = {
        {"{not json", null, -32700},
        {R"({"jsonrpc":"2.0","id":1,"method":"ping")", null, -32700},
        {R"([{"jsonrpc":"2.0","id":1,"method":"ping"}])", null, -32600},
        {"42", null, -32600},
        {R"("ping")", null, -32600},
        {"1] [2", null, -32700},
        {"1,2", null, -32700},
        {R"({"jsonrpc":"2.0","id":1,"method":"ping"},{"jsonrpc":"2.0","id":2,"method":"ping"})",
         null, -32700},
        {R"({"jsonrpc":"2.0","id":2,"method":"resources/list"})", 2, -32601},
        {R"({"jsonrpc":"2.0","id":"x","method":"Tools/List"})", "x", -32601},
        {R"({"jsonrpc":"1.0","id":3,"method":"ping"})", 3, -32600},
        {R"({"id":4,"method":"ping"})", 4, -32600},
        {R"({"jsonrpc":"2.0","id":5,"method":7})", 5, -32600},
        {R"({"jsonrpc":"2.0","id":true,"method":"ping"})", null, -32600},
        {R"({"jsonrpc":"2.0","id":null,"method":"ping"})", null, -32600},
        {R"({"jsonrpc":"2.0","id":6})", 6, -32600},
        {R"({"jsonrpc":"2.0","id":7,"method":"tools/call","params":{}})", 7, -32602},
        {R"({"jsonrpc":"2.0","id":8,"method":"tools/call","params":{"name":5}})", 8, -32602},
        {R"({"jsonrpc":"2.0","id":9,"method":"tools/call","params":{"name":"list_devices","arguments":[]}})",
         9, -32602},
        {R"({"jsonrpc":"2.0","id":10,"method":"tools/call","params":{"name":"list_devices","arguments":"{}"}})",
         10, -32602},
        {R"({"jsonrpc":"2.0","id":11,"method":"tools/call","params":"list_devices"})", 11, -32602},
        {R"({"jsonrpc":"2.0","id":12,"method":"tools/list","params":[1]})", 12, -32602},
        {R"({"jsonrpc":"2.0","id":13,"method":"initialize","params":{"capabilities":{}}})", 13,
         -32602},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const QList<QJsonObject> answers = exchange(c.line);
        ASSERT_EQ(answers.size(), 1);
        const QJsonObject& answer = answers.front();
        EXPECT_EQ(answer.value("jsonrpc"), QJsonValue("2.0"));
        EXPECT_EQ(answer.value("id"), c.id);
        EXPECT_FALSE(answer.contains("result"));
        EXPECT_EQ(answer.value("error").toObject().value("code"), QJsonValue(c.code));
        EXPECT_TRUE(answer.value("error").toObject().value("message").isString());
    }
}

// A line over 4 MiB is refused as unparsable without being kept, and the requests after it
// are served; a line of exactly 4 MiB is still read (and, not being JSON, refused the same).
// The first long line is a valid request padded with spaces, so that it would parse.
TEST_F(McpProtocolPeerTest, RefusesAnOverLongLineAndServesTheNextRequest) {
    const qsizetype cap = 4 * 1024 * 1024;
    const QByteArray ping = R"({"jsonrpc":"2.0","id":"long","method":"ping"})";
    for (const QByteArray& line : {ping + QByteArray(cap + 1 - ping.size(), ' '),
                                   QByteArray(cap * 3, 'x'), QByteArray(cap, 'x')}) {
        SCOPED_TRACE(line.size());
        const QList<QJsonObject> answers = exchange(line);
        ASSERT_EQ(answers.size(), 1);
        EXPECT_EQ(answers.front().value("id"), QJsonValue(QJsonValue::Null));
        EXPECT_EQ(answers.front().value("error").toObject().value("code"), QJsonValue(-32700));
    }
    // At the limit a request is still served.
    const QList<QJsonObject> atLimit = exchange(ping + QByteArray(cap - ping.size(), ' '));
    ASSERT_EQ(atLimit.size(), 1);
    EXPECT_EQ(atLimit.front().value("id"), QJsonValue("long"));
    EXPECT_TRUE(atLimit.front().contains("result"));
}

TEST_F(McpProtocolPeerTest, NotificationsAndClientResponsesGetNoAnswer) {
    for (const char* line : {
             R"({"jsonrpc":"2.0","method":"notifications/initialized"})",
             R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":1}})",
             R"({"jsonrpc":"2.0","method":"no/such/method"})",
             R"({"jsonrpc":"2.0","method":"tools/call","params":{"name":"list_devices"}})",
             R"({"jsonrpc":"2.0","id":5,"result":{}})",
             R"({"jsonrpc":"2.0","id":6,"error":{"code":-1,"message":"no"}})",
             "",
         }) {
        SCOPED_TRACE(line);
        EXPECT_TRUE(exchange(line).isEmpty());
    }
}

// Ids come back with the JSON type and value they were sent with, even integers that a
// double could not hold.
TEST_F(McpProtocolPeerTest, EchoesRequestIdsExactly) {
    for (const QByteArray id : {"9007199254740993", "0", "-7", "\"17\"", "\"\"", "2.5"}) {
        SCOPED_TRACE(id.constData());
        mcp.send(R"({"jsonrpc":"2.0","id":)" + id + R"(,"method":"ping"})");
        EXPECT_EQ(mcp.readLine(),
                  QByteArray(R"({"id":)" + id + R"(,"jsonrpc":"2.0","result":{}})"));
    }
    // String ids come back as the same string: escapes where JSON needs them, the short
    // forms where there are some, every other character as UTF-8, and half a surrogate pair
    // escaped so that it reads back as it was.
    const struct {
        QByteArray sent;
        QByteArray echoed;
    } strings[] = {
        {R"("a\"b\\c\/d")", R"("a\"b\\c/d")"},
        {R"("\b\f\n\r\t\u0001\u001f\u007f")", "\"\\b\\f\\n\\r\\t\\u0001\\u001f\x7f\""},
        {R"("\u00e9\u20ac\ud83d\ude00")", "\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\""},
        {"\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\"", "\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\""},
        {R"("\ud800x\udc00\ud83d")", R"("\ud800x\udc00\ud83d")"},
    };
    for (const auto& s : strings) {
        SCOPED_TRACE(s.sent.constData());
        mcp.send(R"({"jsonrpc":"2.0","id":)" + s.sent + R"(,"method":"ping"})");
        EXPECT_EQ(mcp.readLine(),
                  QByteArray(R"({"id":)" + s.echoed + R"(,"jsonrpc":"2.0","result":{}})"));
    }
}

// No "initialize" needed: the list is served at once, with the descriptions' non-ASCII
// characters as UTF-8, not escapes.
TEST_F(McpProtocolPeerTest, ListsToolsBeforeInitialize) {
    mcp.send(request(1, "tools/list", QJsonObject{{"cursor", "anything"}}));
    const std::optional<QByteArray> line = mcp.readLine();
    ASSERT_TRUE(line);
    EXPECT_TRUE(line->contains("fan speed 1\xE2\x80\x93"
                               "10."));
    EXPECT_TRUE(line->contains("PM2.5 is \xC2\xB5g/m\xC2\xB3"));
    const QJsonObject answer = QJsonDocument::fromJson(*line).object();
    const QJsonObject result = answer.value("result").toObject();
    EXPECT_EQ(result.keys(), QStringList{"tools"});
    const QJsonArray tools = result.value("tools").toArray();
    ASSERT_EQ(tools.size(), 12);
    EXPECT_EQ(tools.first().toObject().value("name"), QJsonValue("list_devices"));
    EXPECT_EQ(tools.last().toObject().value("name"), QJsonValue("set_sleep_timer"));
}

} // namespace
} // namespace nimbral::test
