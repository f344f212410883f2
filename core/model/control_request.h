#pragma once

#include <QJsonObject>
#include <QMap>
#include <QString>

#include <cstdint>
#include <optional>

namespace nimbral {

// The one command record: every way of acting on a purifier (window, menu, schedules,
// presets, quick controls, MCP tools) produces one, and the bridge also carries the three
// queries in it. Fields that an action does not use are carried but ignored.
struct ControlRequest {
    QString action;
    std::optional<QString> deviceID;
    std::optional<bool> enabled;
    std::optional<std::int64_t> speed;
    std::optional<std::int64_t> angleLow;
    std::optional<std::int64_t> angleHigh;
    std::optional<std::int64_t> minutes;

    // The purifier data keys and the exact texts a change action asks for; absent for a
    // query, an unknown action or a value that is missing or out of range.
    std::optional<QMap<QString, QString>> changes() const;

    QJsonObject toJson() const;
    static ControlRequest fromJson(const QJsonValue& value); // throws JsonDecodeError

    friend bool operator==(const ControlRequest&, const ControlRequest&) = default;
};

} // namespace nimbral
