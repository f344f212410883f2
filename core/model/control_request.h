#pragma once

#include <QJsonObject>
#include <QMap>
#include <QString>

#include <cstdint>
#include <optional>

namespace nimbral {

// What a request asks for: the three queries and the change actions. Each has one name on
// the wire (the bridge's "action" field, the MCP tool of the same name); code outside the
// wire format names an action by this enum only.
enum class ControlAction {
    listDevices,
    getDeviceState,
    getAirQuality,
    setPower,
    setAutoMode,
    setFanSpeed,
    setNightMode,
    setFrontAirflow,
    setContinuousMonitoring,
    setOscillation,
    setOscillationAngles,
    setSleepTimer,
};

// The wire name of an action ("set_power" ...), and the action a wire name stands for.
QString actionName(ControlAction action);
std::optional<ControlAction> actionNamed(const QString& name);

// The one command record: every way of acting on a purifier (window, menu, schedules,
// presets, quick controls, MCP tools) produces one, and the bridge also carries the three
// queries in it. Fields that an action does not use are carried but ignored.
struct ControlRequest {
    QString action; // the wire name; an unknown one is carried as it came
    std::optional<QString> deviceID;
    std::optional<bool> enabled;
    std::optional<std::int64_t> speed;
    std::optional<std::int64_t> angleLow;
    std::optional<std::int64_t> angleHigh;
    std::optional<std::int64_t> minutes;

    // A request for `action`, its other fields empty.
    static ControlRequest of(ControlAction action);
    // Whether the request asks for `action`.
    bool is(ControlAction action) const;

    // The purifier data keys and the exact texts a change action asks for; absent for a
    // query, an unknown action or a value that is missing or out of range.
    std::optional<QMap<QString, QString>> changes() const;

    QJsonObject toJson() const;
    static ControlRequest fromJson(const QJsonValue& value); // throws JsonDecodeError

    friend bool operator==(const ControlRequest&, const ControlRequest&) = default;
};

} // namespace nimbral
