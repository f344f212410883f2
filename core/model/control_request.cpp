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

bool within(std::int64_t value, std::int64_t low, std::int64_t high) {
    return value >= low && value <= high;
}

} // namespace

std::optional<QMap<QString, QString>> ControlRequest::changes() const {
    // Switching actions: one key, "ON" or "OFF".
    static const QMap<QString, QString> switches = {
        {QStringLiteral("set_power"), QStringLiteral("fpwr")},
        {QStringLiteral("set_auto_mode"), QStringLiteral("auto")},
        {QStringLiteral("set_night_mode"), QStringLiteral("nmod")},
        {QStringLiteral("set_front_airflow"), QStringLiteral("fdir")},
        {QStringLiteral("set_continuous_monitoring"), QStringLiteral("rhtm")},
        {QStringLiteral("set_oscillation"), QStringLiteral("oson")},
    };
    if (const auto key = switches.constFind(action); key != switches.constEnd()) {
        if (!enabled) {
            return std::nullopt;
        }
        return QMap<QString, QString>{{key.value(), stateOnOff(*enabled)}};
    }
    if (action == QLatin1String("set_fan_speed")) {
        if (!speed || !within(*speed, 1, 10)) {
            return std::nullopt;
        }
        return QMap<QString, QString>{
            {QStringLiteral("fpwr"), QStringLiteral("ON")},
            {QStringLiteral("auto"), QStringLiteral("OFF")},
            {QStringLiteral("fnsp"), padded(*speed)},
        };
    }
    if (action == QLatin1String("set_oscillation_angles")) {
        if (!angleLow || !angleHigh || !within(*angleLow, 5, 355) || !within(*angleHigh, 5, 355)) {
            return std::nullopt;
        }
        // Both angles are within 5..355, so the difference cannot overflow.
        const std::int64_t span = *angleHigh - *angleLow;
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
    if (action == QLatin1String("set_sleep_timer")) {
        if (!minutes || !within(*minutes, 0, 540)) {
            return std::nullopt;
        }
        return QMap<QString, QString>{
            {QStringLiteral("sltm"), *minutes == 0 ? QStringLiteral("OFF") : padded(*minutes)}};
    }
    return std::nullopt;
}

QJsonObject ControlRequest::toJson() const {
    QJsonObject o;
    o.insert(QStringLiteral("action"), action);
    if (deviceID) {
        o.insert(QStringLiteral("deviceID"), *deviceID);
    }
    if (enabled) {
        o.insert(QStringLiteral("enabled"), *enabled);
    }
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
