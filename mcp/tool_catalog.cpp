/*
 * Builds the "tools/list" answer from a fixed list of twelve tool names. For each name, tool()
 * assembles an input schema from a few name tests, looks up a description in the shared text table
 * and adds a read-only hint. The order of toolNames() is the order the client sees. isTool and
 * isSwitchTool are plain name tests with no state. Every table is a function-local static built
 * once on first use, so no call has to come before another and no thread can see a half-built
 * table.
 */
#include "mcp/tool_catalog.h"

#include "mcp/tool_texts.h"

#include <QJsonArray>

namespace nimbral {
namespace {

// JSON Schema bounds are inclusive: integerSchema(1, 10) admits every whole speed from 1 through
// 10, and rejects 0 and 11.
QJsonObject integerSchema(int minimum, int maximum) {
    return QJsonObject{
        {QStringLiteral("type"), QStringLiteral("integer")},
        {QStringLiteral("minimum"), minimum},
        {QStringLiteral("maximum"), maximum},
    };
}

// Looks up by exact name, so this table must hold every entry of toolNames(); the description each
// tool gets depends on it.
QString description(const QString& name) {
    static const QHash<QString, const char*> texts = {
        {QStringLiteral("list_devices"), mcp_texts::kListDevices},
        {QStringLiteral("get_device_state"), mcp_texts::kGetDeviceState},
        {QStringLiteral("get_air_quality"), mcp_texts::kGetAirQuality},
        {QStringLiteral("set_power"), mcp_texts::kSetPower},
        {QStringLiteral("set_auto_mode"), mcp_texts::kSetAutoMode},
        {QStringLiteral("set_fan_speed"), mcp_texts::kSetFanSpeed},
        {QStringLiteral("set_night_mode"), mcp_texts::kSetNightMode},
        {QStringLiteral("set_front_airflow"), mcp_texts::kSetFrontAirflow},
        {QStringLiteral("set_continuous_monitoring"), mcp_texts::kSetContinuousMonitoring},
        {QStringLiteral("set_oscillation"), mcp_texts::kSetOscillation},
        {QStringLiteral("set_oscillation_angles"), mcp_texts::kSetOscillationAngles},
        {QStringLiteral("set_sleep_timer"), mcp_texts::kSetSleepTimer},
    };
    // fromUtf8 is needed because several texts hold non-ASCII characters such as µ, ³, – and °.
    return QString::fromUtf8(texts.value(name));
}

// Only the three reading tools. Every set_ tool reports readOnlyHint false.
bool isReadOnly(const QString& name) {
    return name == QLatin1String("list_devices") || name == QLatin1String("get_device_state") ||
           name == QLatin1String("get_air_quality");
}

QJsonObject tool(const QString& name) {
    QJsonObject properties;
    QJsonArray required;
    // Each property added also becomes required, so every field in a schema is mandatory. The
    // order of the add calls is the order of the "required" array.
    const auto add = [&](const QString& key, const QJsonObject& schema) {
        properties.insert(key, schema);
        required.append(key);
    };
    // Every tool except list_devices acts on one device, so device_id is always the first required
    // field of those tools.
    if (name != QLatin1String("list_devices")) {
        add(QStringLiteral("device_id"),
            QJsonObject{{QStringLiteral("type"), QStringLiteral("string")},
                        {QStringLiteral("description"),
                         QString::fromUtf8(mcp_texts::kDeviceIdDescription)}});
    }
    // Switch tools gain only a boolean. For example, set_power ends with properties device_id and
    // enabled, and both are required.
    if (ToolCatalog::isSwitchTool(name)) {
        add(QStringLiteral("enabled"),
            QJsonObject{{QStringLiteral("type"), QStringLiteral("boolean")}});
    }
    if (name == QLatin1String("set_fan_speed")) {
        add(QStringLiteral("speed"), integerSchema(1, 10));
    }
    // Both angles share one 5–355 range. The rule that the end equals the start or exceeds it by
    // at least 30 degrees is not in the schema; only the description text states it.
    if (name == QLatin1String("set_oscillation_angles")) {
        add(QStringLiteral("angle_low"), integerSchema(5, 355));
        add(QStringLiteral("angle_high"), integerSchema(5, 355));
    }
    if (name == QLatin1String("set_sleep_timer")) {
        // 0 is inside the range because it is the value that cancels the timer.
        add(QStringLiteral("minutes"), integerSchema(0, 540));
    }
    // additionalProperties false makes a client that follows the schema refuse any field beyond
    // the ones added above.
    return QJsonObject{
        {QStringLiteral("name"), name},
        {QStringLiteral("description"), description(name)},
        {QStringLiteral("inputSchema"),
         QJsonObject{
             {QStringLiteral("type"), QStringLiteral("object")},
             {QStringLiteral("properties"), properties},
             {QStringLiteral("required"), required},
             {QStringLiteral("additionalProperties"), false},
         }},
        {QStringLiteral("annotations"),
         QJsonObject{{QStringLiteral("readOnlyHint"), isReadOnly(name)}}},
    };
}

} // namespace

// The order here is the order of the tools/list reply. The description table must hold each name
// listed here.
const QStringList& ToolCatalog::toolNames() {
    static const QStringList names = {
        QStringLiteral("list_devices"),
        QStringLiteral("get_device_state"),
        QStringLiteral("get_air_quality"),
        QStringLiteral("set_power"),
        QStringLiteral("set_auto_mode"),
        QStringLiteral("set_fan_speed"),
        QStringLiteral("set_night_mode"),
        QStringLiteral("set_front_airflow"),
        QStringLiteral("set_continuous_monitoring"),
        QStringLiteral("set_oscillation"),
        QStringLiteral("set_oscillation_angles"),
        QStringLiteral("set_sleep_timer"),
    };
    return names;
}

bool ToolCatalog::isTool(const QString& name) {
    // The test is case-sensitive, so "Set_Power" is not a tool.
    return toolNames().contains(name, Qt::CaseSensitive);
}

bool ToolCatalog::isSwitchTool(const QString& name) {
    return name == QLatin1String("set_power") || name == QLatin1String("set_auto_mode") ||
           name == QLatin1String("set_night_mode") || name == QLatin1String("set_front_airflow") ||
           name == QLatin1String("set_continuous_monitoring") ||
           name == QLatin1String("set_oscillation");
}

// The parameters, and any cursor in them, are ignored. Each call rebuilds every tool object rather
// than caching them.
QJsonObject ToolCatalog::listToolsHandler(const QJsonObject& /*params*/) {
    QJsonArray tools;
    for (const QString& name : toolNames()) {
        tools.append(tool(name));
    }
    return QJsonObject{{QStringLiteral("tools"), tools}};
}

} // namespace nimbral
