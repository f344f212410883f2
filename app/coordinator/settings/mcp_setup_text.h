#pragma once

#include <QString>

namespace nimbral {

// Where a companion program ("nimbral-mcp", "nimbral-controls") lives: beside the running
// program, which holds both where they are built (build/bin) and where they are installed
// (<prefix>/bin).
QString companionProgram(const QString& programFolder, const QString& name);

// The setup text for MCP clients: a command for Codex and for Claude Code, each naming the
// server as one single-quoted shell word, and a JSON block for Claude Desktop holding the
// path unquoted. Nothing is escaped that a client would not unescape again.
QString mcpSetupText(const QString& mcpProgram);

} // namespace nimbral
