/*
 * Tests ToolCatalog, the static list of MCP tools. The first test rebuilds each tool's expected
 * entry from a table of names, read-only flags, ordered properties and descriptions. It compares
 * whole objects, so any extra or changed key fails. It also checks that toolNames() follows the
 * same order. The second test checks that the list ignores a paging cursor and that isTool matches
 * names only exactly.
 */
#include "mcp/tool_catalog.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

namespace nimbral {
namespace {

// Returns an empty object if the literal isn't a JSON object.
QJsonObject parse(const char* text) {
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

// The tool list as an MCP client sees it: names in order, hints, descriptions, and the
// exact schema of each tool ("required" in the order the client shows the fields).
TEST(ToolCatalogTest, ListsTheTwelveToolsWithTheirExactSchemas) {
    // Shared by every tool that takes a device, so all device_id schemas must be identical,
    // description included.
    const QJsonObject deviceId =
        parse(R"({"type":"string","description":"Paired device ID from list_devices"})");
    const QJsonObject boolean = parse(R"({"type":"boolean"})");
    // Builds an integer schema with inclusive bounds, e.g. integer(5, 355) for each oscillation
    // angle.
    const auto integer = [](int low, int high) {
        return QJsonObject{{"type", "integer"}, {"minimum", low}, {"maximum", high}};
    };
    // properties keeps insertion order so "required" can be built in the same order; every listed
    // property is treated as required.
    struct Row {
        const char* name;
        bool readOnly;
        QList<QPair<QString, QJsonObject>> properties;
        const char* description;
    };
    // Rows are in the order the catalog must list them; list_devices has no properties, giving
    // empty properties and an empty required array.
    const QList<Row> rows = {
        {"list_devices",
         true,
         {},
         "List paired purifiers and connection state. Nimbral must be running on this computer."},
        {"get_device_state",
         true,
         {{"device_id", deviceId}},
         "Read reported purifier state. Timestamps and stale flags indicate freshness; offline "
         "data is not live."},
        {"get_air_quality",
         true,
         {{"device_id", deviceId}},
         "Read purifier sensor values and timestamps. PM2.5 is µg/m³, humidity is percent; "
         "missing or stale values are unavailable."},
        {"set_power",
         false,
         {{"device_id", deviceId}, {"enabled", boolean}},
         "Set purifier power on or off. Success requires fresh matching device state."},
        {"set_auto_mode",
         false,
         {{"device_id", deviceId}, {"enabled", boolean}},
         "Enable or disable automatic mode. Success requires fresh matching device state."},
        {"set_fan_speed",
         false,
         {{"device_id", deviceId}, {"speed", integer(1, 10)}},
         "Set manual fan speed 1–10. Turns power on and auto mode off. Success requires fresh "
         "matching device state."},
        {"set_night_mode",
         false,
         {{"device_id", deviceId}, {"enabled", boolean}},
         "Enable quiet night mode with a dimmed purifier display. Requires reported support."},
        {"set_front_airflow",
         false,
         {{"device_id", deviceId}, {"enabled", boolean}},
         "Enable forward airflow, or disable it for rear diffused airflow."},
        {"set_continuous_monitoring",
         false,
         {{"device_id", deviceId}, {"enabled", boolean}},
         "Enable or disable continuous environmental monitoring."},
        {"set_oscillation",
         false,
         {{"device_id", deviceId}, {"enabled", boolean}},
         "Turn oscillation on or off using the current angle range."},
        {"set_oscillation_angles",
         false,
         {{"device_id", deviceId}, {"angle_low", integer(5, 355)}, {"angle_high", integer(5, 355)}},
         "Set start and end angles 5–355 degrees. End must equal start (fixed direction) or "
         "exceed it by at least 30 degrees. Turns power and oscillation on."},
        {"set_sleep_timer",
         false,
         {{"device_id", deviceId}, {"minutes", integer(0, 540)}},
         "Set the purifier's own shutdown timer for 1–540 minutes; 0 cancels it."},
    };

    const QJsonObject result = ToolCatalog::listToolsHandler(QJsonObject());
    // The result must hold only "tools", so no paging cursor is ever returned.
    EXPECT_EQ(result.keys(), QStringList{"tools"}) << "no nextCursor, nothing else";
    const QJsonArray tools = result.value("tools").toArray();
    ASSERT_EQ(tools.size(), rows.size());
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const Row& row = rows[i];
        SCOPED_TRACE(row.name);
        QJsonObject properties;
        QJsonArray required;
        for (const auto& [key, schema] : row.properties) {
            properties.insert(key, schema);
            required.append(key);
        }
        // Each tool must forbid extra arguments and carry only a readOnlyHint annotation.
        const QJsonObject expected{
            {"name", row.name},
            {"description", QString::fromUtf8(row.description)},
            {"inputSchema", QJsonObject{{"type", "object"},
                                        {"properties", properties},
                                        {"required", required},
                                        {"additionalProperties", false}}},
            {"annotations", QJsonObject{{"readOnlyHint", row.readOnly}}},
        };
        // Whole-object equality: no title, icons, output schema or other hints sneak in.
        EXPECT_EQ(tools[i].toObject(), expected);
        // toolNames() must list the same names in the same order as listToolsHandler.
        EXPECT_EQ(ToolCatalog::toolNames().at(i), QString::fromLatin1(row.name));
    }
}

TEST(ToolCatalogTest, IgnoresTheCursorAndRecognisesOnlyExactNames) {
    // A cursor of any value must return the same full list as no params.
    EXPECT_EQ(ToolCatalog::listToolsHandler(QJsonObject{{"cursor", "page-2"}}),
              ToolCatalog::listToolsHandler(QJsonObject()));
    EXPECT_TRUE(ToolCatalog::isTool("set_sleep_timer"));
    // Case changes, a trailing space, an empty string and an unknown name are all rejected.
    for (const char* name : {"Set_Power", "LIST_DEVICES", "set_power ", "", "set_volume"}) {
        EXPECT_FALSE(ToolCatalog::isTool(QString::fromUtf8(name))) << name;
    }
}

} // namespace
} // namespace nimbral
