#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

namespace nimbral {

// The twelve purifier tools the server offers: their names in the order the client sees
// them, and the "tools/list" answer built from them. Immutable; safe from any thread.
class ToolCatalog {
public:
    // The tool names, in list order. Also the one test of whether a name is a tool.
    static const QStringList& toolNames();
    static bool isTool(const QString& name);

    // The result of "tools/list": every tool, whatever cursor the parameters carry, and
    // never a next cursor, since the list fits in one page.
    static QJsonObject listToolsHandler(const QJsonObject& params);

    // The tools that take one `enabled` switch besides `device_id`.
    static bool isSwitchTool(const QString& name);
};

} // namespace nimbral
