/*
 * Checks the MCP setup helpers. companionProgram joins a directory and a program name, with or
 * without a trailing slash on the directory. mcpSetupText builds setup lines for two command-line
 * clients and a JSON block. The shell lines must carry the path as one single-quoted word, which
 * is checked by running that word through /bin/sh. The JSON block must parse back to the exact
 * path with an empty args array.
 */
#include "app/coordinator/settings/mcp_setup_text.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

namespace nimbral {
namespace {

TEST(McpSetupTextTest, CompanionsAreFoundBesideTheProgram) {
    // Without a trailing slash, one slash is put between the directory and the name.
    EXPECT_EQ(companionProgram(QStringLiteral("/usr/bin"), QStringLiteral("nimbral-mcp")),
              QStringLiteral("/usr/bin/nimbral-mcp"));
    // With a trailing slash on the directory, the slash is not doubled in the result.
    EXPECT_EQ(companionProgram(QStringLiteral("/home/ann/src/build/bin/"),
                               QStringLiteral("nimbral-controls")),
              QStringLiteral("/home/ann/src/build/bin/nimbral-controls"));
}

TEST(McpSetupTextTest, TextNamesTheServerQuotedForShellsAndPlainInJson) {
    const QString program = QStringLiteral("/home/ann/Ann's apps/bin/nimbral-mcp");
    // Inside a single-quoted shell word, an apostrophe is written as close quote,
    // backslash-escaped quote, reopen quote, so ' becomes '\''.
    const QString quoted = QStringLiteral("'/home/ann/Ann'\\''s apps/bin/nimbral-mcp'");
    // The block is compared character for character. Key order, four-space indentation and the
    // empty args array split over two lines all matter. The apostrophe needs no JSON escape and
    // stays as it is.
    const QString json = QStringLiteral("{\n"
                                        "    \"mcpServers\": {\n"
                                        "        \"nimbral\": {\n"
                                        "            \"args\": [\n"
                                        "            ],\n"
                                        "            \"command\": \"/home/ann/Ann's "
                                        "apps/bin/nimbral-mcp\"\n"
                                        "        }\n"
                                        "    }\n"
                                        "}\n");
    // Comparing as std::string lets a mismatch print both texts in the failure message.
    EXPECT_EQ(mcpSetupText(program).toStdString(),
              (QStringLiteral("Codex:\ncodex mcp add nimbral -- ") + quoted +
               QStringLiteral("\n\nClaude Code:\nclaude mcp add --transport stdio nimbral -- ") +
               quoted +
               QStringLiteral("\n\nClaude Desktop (merge with existing configuration):\n") + json)
                  .toStdString());
}

TEST(McpSetupTextTest, JsonBlockReadsBackToThePath) {
    // A quote, double quotes, a backslash and a non-ASCII letter exercise JSON escaping and UTF-8
    // round-tripping.
    const QString programs[] = {
        QStringLiteral("/usr/bin/nimbral-mcp"),
        QStringLiteral("/opt/it's \"quoted\" \\ back/nimbral-mcp"),
        QStringLiteral("/home/zoë/bin/nimbral-mcp"),
    };
    for (const QString& program : programs) {
        SCOPED_TRACE(program.toStdString());
        const QString text = mcpSetupText(program);
        const QString marker = QStringLiteral("(merge with existing configuration):\n");
        // Everything after the marker is parsed, so the JSON block must be the last part of the
        // text.
        const qsizetype start = text.indexOf(marker);
        ASSERT_GE(start, 0);
        QJsonParseError error{};
        const QJsonDocument document =
            QJsonDocument::fromJson(text.mid(start + marker.size()).toUtf8(), &error);
        ASSERT_EQ(error.error, QJsonParseError::NoError);
        const QJsonObject server =
            document.object()[u"mcpServers"].toObject()[u"nimbral"].toObject();
        EXPECT_EQ(server[u"command"].toString(), program);
        EXPECT_TRUE(server[u"args"].isArray());
        EXPECT_TRUE(server[u"args"].toArray().isEmpty());
    }
}

// The quoted word as a shell reads it: one argument holding the path unchanged.
TEST(McpSetupTextPeerTest, ShellReadsTheQuotedPathAsOneWord) {
    // The second path holds empty quotes, command substitution, backticks, double quotes and a
    // backslash. If any of them escaped the quoting, the shell would split the word or run
    // something.
    const QString programs[] = {
        QStringLiteral("/home/ann/Ann's apps/nimbral-mcp"),
        QStringLiteral("/opt/''/$(echo no)/`x` \"y\" \\z/nimbral-mcp"),
    };
    for (const QString& program : programs) {
        SCOPED_TRACE(program.toStdString());
        const QString text = mcpSetupText(program);
        const QString prefix = QStringLiteral("codex mcp add nimbral -- ");
        // The word runs from after the Codex prefix to the next newline, which ends that line.
        const qsizetype start = text.indexOf(prefix) + prefix.size();
        const QString word = text.mid(start, text.indexOf(u'\n', start) - start);
        QProcess shell;
        // set -- replaces the positional parameters with the words the shell reads from the quoted
        // text. printf then prints their count and the first one, so the output "1|path" proves it
        // is a single word holding the path unchanged.
        shell.start(QStringLiteral("/bin/sh"),
                    {QStringLiteral("-c"), QStringLiteral("set -- ") + word +
                                               QStringLiteral("; printf '%s|%s' \"$#\" \"$1\"")});
        // Waits up to 30 seconds for the shell to exit before reading its output.
        ASSERT_TRUE(shell.waitForFinished(30000));
        EXPECT_EQ(QString::fromUtf8(shell.readAllStandardOutput()), QStringLiteral("1|") + program);
    }
}

} // namespace
} // namespace nimbral
