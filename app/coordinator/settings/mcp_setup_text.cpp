#include "app/coordinator/settings/mcp_setup_text.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace nimbral {

namespace {

// A POSIX shell word: inside single quotes nothing is special except the quote itself,
// which is closed, written escaped and reopened.
QString singleQuoted(QString text) {
    text.replace(QStringLiteral("'"), QStringLiteral("'\\''"));
    return u'\'' + text + u'\'';
}

} // namespace

QString companionProgram(const QString& programFolder, const QString& name) {
    return QDir(programFolder).filePath(name);
}

QString mcpSetupText(const QString& mcpProgram) {
    const QString quoted = singleQuoted(mcpProgram);
    const QJsonObject server{{QStringLiteral("command"), mcpProgram},
                             {QStringLiteral("args"), QJsonArray()}};
    const QJsonObject config{
        {QStringLiteral("mcpServers"), QJsonObject{{QStringLiteral("nimbral"), server}}}};
    // Qt writes object keys sorted and leaves "/" unescaped, which every JSON reader takes.
    const QString json = QString::fromUtf8(QJsonDocument(config).toJson(QJsonDocument::Indented));
    return QStringLiteral("Codex:\ncodex mcp add nimbral -- ") + quoted +
           QStringLiteral("\n\nClaude Code:\nclaude mcp add --transport stdio nimbral -- ") +
           quoted + QStringLiteral("\n\nClaude Desktop (merge with existing configuration):\n") +
           json;
}

} // namespace nimbral
