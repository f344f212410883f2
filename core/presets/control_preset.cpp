/*
 * Captures a purifier's current settings as a titled list of change requests, checks that a preset
 * can be replayed, and writes it as JSON and as a one-line summary. capture reads the snapshot's
 * state map and emits power on, then either automatic mode or a fan speed, then night mode and
 * oscillation when their texts are recognised. It finishes with valid(), so a captured preset
 * passes the same checks as a stored one. fromJson checks only shape and the UUID, so a decoded
 * preset is not run through valid() there.
 */
#include "core/presets/control_preset.h"

#include "core/text/grapheme_count.h"
#include "core/util/clock.h"
#include "core/util/json_fields.h"

#include <QJsonArray>

namespace nimbral {
namespace {

using Action = ControlAction;

// The five actions a preset may hold; queries, airflow, monitoring, angle and timer requests all
// make it invalid.
bool presetAction(const ControlRequest& request) {
    return request.is(Action::setPower) || request.is(Action::setAutoMode) ||
           request.is(Action::setFanSpeed) || request.is(Action::setNightMode) ||
           request.is(Action::setOscillation);
}

// The purifier's switch texts; oscillation and night mode may also report "OION"/"OIOF".
std::optional<bool> switchValue(const QString& text) {
    if (text == QLatin1String("ON") || text == QLatin1String("OION")) {
        return true;
    }
    if (text == QLatin1String("OFF") || text == QLatin1String("OIOF")) {
        return false;
    }
    // Any other text yields no value, and capture then leaves that switch out instead of failing.
    return std::nullopt;
}

ControlRequest switchRequest(ControlAction action, bool enabled) {
    ControlRequest request = ControlRequest::of(action);
    request.enabled = enabled;
    return request;
}

QString summaryOnOff(const std::optional<bool>& enabled) {
    // An absent value reads as off.
    return enabled.value_or(false) ? QStringLiteral("on") : QStringLiteral("off");
}

} // namespace

std::optional<ControlPreset> ControlPreset::capture(const QString& title,
                                                    const DeviceSnapshot& snapshot) {
    // A preset needs a connected purifier whose state has been observed.
    if (!snapshot.connected || !snapshot.stateAt) {
        return std::nullopt;
    }
    // Only the age is checked, so a state time in the future passes, as it does in staleRule.
    if (wallNow() - *snapshot.stateAt > kFreshnessLimit) {
        return std::nullopt;
    }
    const QMap<QString, QString>& state = snapshot.state;
    // Presets are taken only from a running purifier; a missing power key also fails here, since
    // value() then returns an empty text.
    if (state.value(QStringLiteral("fpwr")) != QLatin1String("ON")) {
        return std::nullopt;
    }
    const auto autoEntry = state.constFind(QStringLiteral("auto"));
    if (autoEntry == state.constEnd()) {
        return std::nullopt;
    }

    ControlPreset preset;
    // Every capture gets a fresh id, so capturing the same state twice gives two different ids.
    preset.id = Uuid::generate();
    preset.deviceID = snapshot.id;
    // Trimming can leave an empty title, which valid() below rejects.
    preset.title = title.trimmed();
    preset.requests.append(switchRequest(Action::setPower, true));
    // With automatic mode on, no fan speed is recorded; otherwise a missing speed or one outside
    // 1..10 means no preset.
    if (autoEntry.value() == QLatin1String("ON")) {
        preset.requests.append(switchRequest(Action::setAutoMode, true));
    } else {
        const std::optional<std::int64_t> speed = snapshot.speed();
        if (!speed || *speed < 1 || *speed > 10) {
            return std::nullopt;
        }
        ControlRequest request = ControlRequest::of(Action::setFanSpeed);
        request.speed = speed;
        preset.requests.append(request);
    }
    const std::pair<const char*, ControlAction> switches[] = {{"nmod", Action::setNightMode},
                                                              {"oson", Action::setOscillation}};
    for (const auto& [key, action] : switches) {
        const auto entry = state.constFind(QString::fromLatin1(key));
        if (entry == state.constEnd()) {
            continue;
        }
        // Unrecognised texts drop only that switch; with both dropped, the preset holds just two
        // requests.
        if (const std::optional<bool> on = switchValue(entry.value())) {
            preset.requests.append(switchRequest(action, *on));
        }
    }
    if (!preset.valid()) {
        return std::nullopt;
    }
    return preset;
}

bool ControlPreset::valid() const {
    // Title length is measured with graphemeCount rather than QString::size().
    if (deviceID.isEmpty() || title.isEmpty() || graphemeCount(title) > kMaxTitleLength) {
        return false;
    }
    if (requests.isEmpty() || requests.size() > kMaxRequests) {
        return false;
    }
    for (const ControlRequest& request : requests) {
        // changes() rejects missing or out-of-range values, so a fan speed of 11 or a switch
        // without enabled invalidates the whole preset; a request may omit deviceID but may not
        // name another device.
        if (!presetAction(request) || !request.changes() ||
            (request.deviceID && *request.deviceID != deviceID)) {
            return false;
        }
    }
    return true;
}

QString ControlPreset::summary() const {
    QStringList parts;
    for (const ControlRequest& request : requests) {
        parts.append(describe(request));
    }
    // Parts are joined with a spaced middle dot, for example "Power on · Speed 4 · Night off".
    return parts.join(QStringLiteral(" \u00B7 "));
}

QString ControlPreset::describe(const ControlRequest& request) {
    // Power and automatic mode read "off" only for a request that asks for off; one without
    // a value reads "on", as these two always read before they could be switched off.
    if (request.is(Action::setPower)) {
        return QStringLiteral("Power ") + summaryOnOff(request.enabled.value_or(true));
    }
    if (request.is(Action::setAutoMode)) {
        return QStringLiteral("Auto ") + summaryOnOff(request.enabled.value_or(true));
    }
    if (request.is(Action::setFanSpeed)) {
        // A speed request without a value reads as Speed 1.
        return QStringLiteral("Speed ") + QString::number(request.speed.value_or(1));
    }
    if (request.is(Action::setNightMode)) {
        return QStringLiteral("Night ") + summaryOnOff(request.enabled);
    }
    // Any request not matched above reads as oscillation; valid() limits presets to these five
    // actions.
    return QStringLiteral("Oscillation ") + summaryOnOff(request.enabled);
}

QJsonObject ControlPreset::toJson() const {
    QJsonArray list;
    for (const ControlRequest& request : requests) {
        list.append(request.toJson());
    }
    return QJsonObject{
        {QStringLiteral("id"), id.toString()},
        {QStringLiteral("deviceID"), deviceID},
        {QStringLiteral("title"), title},
        {QStringLiteral("requests"), list},
    };
}

ControlPreset ControlPreset::fromJson(const QJsonValue& value) {
    const QJsonObject o = json::toObject(value, QStringLiteral("preset"));
    ControlPreset preset;
    const std::optional<Uuid> id = Uuid::parse(json::requireString(o, "id"));
    if (!id) {
        // A malformed id fails the whole preset, while the title and requests are decoded without
        // the valid() checks.
        throw JsonDecodeError(QStringLiteral("\"id\": expected a UUID"));
    }
    preset.id = *id;
    preset.deviceID = json::requireString(o, "deviceID");
    preset.title = json::requireString(o, "title");
    // requests must be an array, and any element that fails to decode throws for the whole preset.
    for (const QJsonValue& request : json::requireArray(o, "requests")) {
        preset.requests.append(ControlRequest::fromJson(request));
    }
    return preset;
}

} // namespace nimbral
