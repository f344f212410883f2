/*
 * Maps each ControlAction to its wire name and turns a ControlRequest into the purifier data keys
 * and texts it asks for, checking every value's range first. kActionNames is the single table
 * behind both name lookups. Switching actions share one path through switchKey, while fan speed,
 * oscillation angles and the sleep timer each have their own checks. The JSON form mirrors the
 * struct field for field, writing only the fields that are set.
 */
#include "core/model/control_request.h"

#include "core/util/json_fields.h"
#include "core/util/numbers.h"

namespace nimbral {
namespace {

QString stateOnOff(bool on) {
    return on ? QStringLiteral("ON") : QStringLiteral("OFF");
}

QString padded(std::int64_t value) {
    return QString::fromStdString(fourDigits(value));
}

// Inclusive at both ends, so within(10, 1, 10) is true.
bool within(std::int64_t value, std::int64_t low, std::int64_t high) {
    return value >= low && value <= high;
}

struct ActionName {
    ControlAction action;
    const char* name;
};

// Each action needs an entry here; one left out would get an empty wire name from actionName and
// never be found by actionNamed.
constexpr ActionName kActionNames[] = {
    {ControlAction::listDevices, "list_devices"},
    {ControlAction::getDeviceState, "get_device_state"},
    {ControlAction::getAirQuality, "get_air_quality"},
    {ControlAction::setPower, "set_power"},
    {ControlAction::setAutoMode, "set_auto_mode"},
    {ControlAction::setFanSpeed, "set_fan_speed"},
    {ControlAction::setNightMode, "set_night_mode"},
    {ControlAction::setFrontAirflow, "set_front_airflow"},
    {ControlAction::setContinuousMonitoring, "set_continuous_monitoring"},
    {ControlAction::setOscillation, "set_oscillation"},
    {ControlAction::setOscillationAngles, "set_oscillation_angles"},
    {ControlAction::setSleepTimer, "set_sleep_timer"},
};

// The one data key a switching action sets to "ON" or "OFF"; null for other actions.
const char* switchKey(ControlAction action) {
    switch (action) {
    case ControlAction::setPower:
        return "fpwr";
    case ControlAction::setAutoMode:
        return "auto";
    case ControlAction::setNightMode:
        return "nmod";
    case ControlAction::setFrontAirflow:
        return "fdir";
    case ControlAction::setContinuousMonitoring:
        return "rhtm";
    case ControlAction::setOscillation:
        return "oson";
    default:
        return nullptr;
    }
}

} // namespace

QString actionName(ControlAction action) {
    for (const ActionName& entry : kActionNames) {
        if (entry.action == action) {
            return QString::fromLatin1(entry.name);
        }
    }
    // Only for an action with no entry in kActionNames.
    return {};
}

std::optional<ControlAction> actionNamed(const QString& name) {
    for (const ActionName& entry : kActionNames) {
        // Exact, case-sensitive match, so "Set_Power" names no action.
        if (name == QLatin1String(entry.name)) {
            return entry.action;
        }
    }
    return std::nullopt;
}

ControlRequest ControlRequest::of(ControlAction action) {
    ControlRequest request;
    request.action = actionName(action);
    return request;
}

bool ControlRequest::is(ControlAction action) const {
    // An unknown wire name gives nullopt, which compares unequal to every action, so is() is false
    // for it.
    return actionNamed(this->action) == action;
}

std::optional<QMap<QString, QString>> ControlRequest::changes() const {
    const std::optional<ControlAction> known = actionNamed(action);
    if (!known) {
        return std::nullopt;
    }
    // Switching actions need only enabled; without it the request has no changes, rather than
    // defaulting to off.
    if (const char* key = switchKey(*known)) {
        if (!enabled) {
            return std::nullopt;
        }
        return QMap<QString, QString>{{QString::fromLatin1(key), stateOnOff(*enabled)}};
    }
    if (*known == ControlAction::setFanSpeed) {
        if (!speed || !within(*speed, 1, 10)) {
            return std::nullopt;
        }
        // A speed request also switches power on and automatic mode off in the same change.
        return QMap<QString, QString>{
            {QStringLiteral("fpwr"), QStringLiteral("ON")},
            {QStringLiteral("auto"), QStringLiteral("OFF")},
            {QStringLiteral("fnsp"), padded(*speed)},
        };
    }
    if (*known == ControlAction::setOscillationAngles) {
        if (!angleLow || !angleHigh || !within(*angleLow, 5, 355) || !within(*angleHigh, 5, 355)) {
            return std::nullopt;
        }
        // Both angles are within 5..355, so the difference cannot overflow.
        const std::int64_t span = *angleHigh - *angleLow;
        // Equal angles (span 0) are accepted; otherwise the high angle must be at least 30 above
        // the low one. Example: 40 and 70 pass, 40 and 60 give 20 and fail, 70 and 40 give -30 and
        // fail.
        if (span != 0 && span < 30) {
            return std::nullopt;
        }
        return QMap<QString, QString>{
            {QStringLiteral("oson"), QStringLiteral("ON")},
            {QStringLiteral("fpwr"), QStringLiteral("ON")},
            {QStringLiteral("ancp"), QStringLiteral("CUST")},
            {QStringLiteral("osal"), padded(*angleLow)},
            {QStringLiteral("osau"), padded(*angleHigh)},
        };
    }
    if (*known == ControlAction::setSleepTimer) {
        if (!minutes || !within(*minutes, 0, 540)) {
            return std::nullopt;
        }
        // Zero clears the timer with the text OFF, while 1..540 are written through padded, so
        // both ends of the range are accepted.
        return QMap<QString, QString>{
            {QStringLiteral("sltm"), *minutes == 0 ? QStringLiteral("OFF") : padded(*minutes)}};
    }
    // Queries reach here and carry no changes.
    return std::nullopt;
}

QJsonObject ControlRequest::toJson() const {
    QJsonObject o;
    // The action is written as it came, even when it names no known action, so unknown names
    // survive a round trip.
    o.insert(QStringLiteral("action"), action);
    if (deviceID) {
        o.insert(QStringLiteral("deviceID"), *deviceID);
    }
    if (enabled) {
        o.insert(QStringLiteral("enabled"), *enabled);
    }
    // Absent integers are left out of the object rather than written as null.
    const auto putInteger = [&o](const char* key, const std::optional<std::int64_t>& value) {
        if (value) {
            o.insert(QString::fromLatin1(key), static_cast<qint64>(*value));
        }
    };
    putInteger("speed", speed);
    putInteger("angleLow", angleLow);
    putInteger("angleHigh", angleHigh);
    putInteger("minutes", minutes);
    return o;
}

ControlRequest ControlRequest::fromJson(const QJsonValue& value) {
    const QJsonObject o = json::toObject(value, QStringLiteral("request"));
    ControlRequest r;
    // Only action is required; no range is checked while decoding, so out-of-range values show up
    // only as missing changes().
    r.action = json::requireString(o, "action");
    r.deviceID = json::optionalString(o, "deviceID");
    r.enabled = json::optionalBool(o, "enabled");
    r.speed = json::optionalInt64(o, "speed");
    r.angleLow = json::optionalInt64(o, "angleLow");
    r.angleHigh = json::optionalInt64(o, "angleHigh");
    r.minutes = json::optionalInt64(o, "minutes");
    return r;
}

} // namespace nimbral
