/*
 * Decides quiet hours from the calendar's local hour and converts the settings to and from JSON
 * under the same eight keys, which toJson writes and fromJson reads back.
 */
#include "core/alerts/air_alert_settings.h"

#include "core/calendar/calendar.h"
#include "core/util/json_fields.h"

namespace nimbral {

bool AirAlertSettings::isQuiet(double at, const Calendar& calendar) const {
    if (!quietHours || quietStart == quietEnd) {
        return false;
    }
    const std::int64_t hour = calendar.hour(at);
    // A period within one day: start 9 and end 17 is quiet at hours 9 to 16.
    if (quietStart < quietEnd) {
        return quietStart <= hour && hour < quietEnd;
    }
    // A period across midnight: start 22 and end 8 is quiet at hours 22, 23 and 0 to 7. Hours are
    // not range-checked, so start 30 with end 8 is quiet only before 8.
    return hour >= quietStart || hour < quietEnd;
}

QJsonObject AirAlertSettings::toJson() const {
    return QJsonObject{
        {QStringLiteral("particles"), particles},
        {QStringLiteral("filters"), filters},
        {QStringLiteral("threshold"), threshold},
        {QStringLiteral("sustainedMinutes"), static_cast<qint64>(sustainedMinutes)},
        {QStringLiteral("filterPercent"), static_cast<qint64>(filterPercent)},
        {QStringLiteral("quietHours"), quietHours},
        {QStringLiteral("quietStart"), static_cast<qint64>(quietStart)},
        {QStringLiteral("quietEnd"), static_cast<qint64>(quietEnd)},
    };
}

AirAlertSettings AirAlertSettings::fromJson(const QJsonValue& value) {
    // The name passed here identifies the object in the decoding error.
    const QJsonObject o = json::toObject(value, QStringLiteral("airAlertSettings"));
    AirAlertSettings settings;
    settings.particles = json::requireBool(o, "particles");
    settings.filters = json::requireBool(o, "filters");
    settings.threshold = json::requireDouble(o, "threshold");
    settings.sustainedMinutes = json::requireInt64(o, "sustainedMinutes");
    settings.filterPercent = json::requireInt64(o, "filterPercent");
    settings.quietHours = json::requireBool(o, "quietHours");
    settings.quietStart = json::requireInt64(o, "quietStart");
    settings.quietEnd = json::requireInt64(o, "quietEnd");
    return settings;
}

} // namespace nimbral
