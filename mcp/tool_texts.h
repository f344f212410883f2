/*
 * Holds the fixed English strings the tool server sends: one description per tool for the tool
 * list, the description of the device_id field, and the texts returned when a tool call fails.
 * Each is an inline constexpr char array, so every translation unit that includes the header
 * shares one definition. Callers read them with fromUtf8 because some contain non-ASCII
 * characters.
 */
#pragma once

// Every sentence the tool server shows to an AI assistant: the tool descriptions of the
// tool list and the fixed texts of failed tool calls. All UTF-8.
namespace nimbral::mcp_texts {

inline constexpr char kListDevices[] =
    "List paired purifiers and connection state. Nimbral must be running on this computer.";
inline constexpr char kGetDeviceState[] =
    "Read reported purifier state. Timestamps and stale flags indicate freshness; offline data "
    "is not live.";
inline constexpr char kGetAirQuality[] =
    "Read purifier sensor values and timestamps. PM2.5 is µg/m³, humidity is percent; missing "
    "or stale values are unavailable.";
inline constexpr char kSetPower[] =
    "Set purifier power on or off. Success requires fresh matching device state.";
inline constexpr char kSetAutoMode[] =
    "Enable or disable automatic mode. Success requires fresh matching device state.";
// The 1–10 range stated here matches the integer schema built for set_fan_speed.
inline constexpr char kSetFanSpeed[] =
    "Set manual fan speed 1–10. Turns power on and auto mode off. Success requires fresh "
    "matching device state.";
inline constexpr char kSetNightMode[] =
    "Enable quiet night mode with a dimmed purifier display. Requires reported support.";
inline constexpr char kSetFrontAirflow[] =
    "Enable forward airflow, or disable it for rear diffused airflow.";
inline constexpr char kSetContinuousMonitoring[] =
    "Enable or disable continuous environmental monitoring.";
inline constexpr char kSetOscillation[] =
    "Turn oscillation on or off using the current angle range.";
// This text is where a client learns the 30-degree minimum sweep; the schema gives only the 5–355
// bounds for each angle.
inline constexpr char kSetOscillationAngles[] =
    "Set start and end angles 5–355 degrees. End must equal start (fixed direction) or exceed "
    "it by at least 30 degrees. Turns power and oscillation on.";
// The schema admits 0–540, with 0 being the cancel value named here.
inline constexpr char kSetSleepTimer[] =
    "Set the purifier's own shutdown timer for 1–540 minutes; 0 cancels it.";

// Used as the description of every device_id property in the tool list.
inline constexpr char kDeviceIdDescription[] = "Paired device ID from list_devices";

inline constexpr char kUnknownTool[] = "Unknown Nimbral tool.";
inline constexpr char kExplicitDeviceId[] =
    "Provide only the required fields and an explicit device_id from list_devices.";
// One text covers every bad value, so it restates each range found in the schemas.
inline constexpr char kInvalidControlValue[] =
    "Invalid control value. Check the tool schema: boolean enabled, speed 1–10, angles 5–355 "
    "with equal endpoints or at least 30° sweep, timer 0–540 minutes.";
inline constexpr char kAppUnavailable[] =
    "Open Nimbral on this computer and pair a purifier, then try again. The local app "
    "connection is unavailable.";

} // namespace nimbral::mcp_texts
