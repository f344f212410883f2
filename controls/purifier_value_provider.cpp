#include "controls/purifier_value_provider.h"

#include "controls/controls_texts.h"
#include "controls/desktop_names.h"
#include "controls/purifier_query.h"
#include "core/tracking/control_invalidation.h"
#include "core/util/clock.h"

#include <utility>

namespace nimbral {
namespace {

using controls_texts::text;

PurifierValue noPurifierValue() {
    PurifierValue value;
    value.status = text(controls_texts::kChooseAPurifier);
    value.pm25 = text(controls_texts::kNoReading);
    value.humidity = text(controls_texts::kNoReading);
    return value;
}

// Errors with which a running app says that it could not answer, as opposed to those that
// send the user to the app: a purifier it has no session for, or the app going away.
bool answeredButFailed(ControlError error) {
    return error != ControlError::deviceUnavailable && error != ControlError::appUnavailable;
}

} // namespace

PurifierValueProvider::PurifierValueProvider() : PurifierValueProvider(defaultControlsBridge()) {}

PurifierValueProvider::PurifierValueProvider(ControlsBridgeCall bridge)
    : bridge_(std::move(bridge)) {}

PurifierValue PurifierValueProvider::previewValue(const PurifierConfiguration& configuration) {
    PurifierValue value = noPurifierValue();
    value.purifier = configuration.purifier;
    // Enabled in the gallery, so that the preview toggles look usable and read "Off".
    value.available = true;
    return value;
}

PurifierValue
PurifierValueProvider::openNimbralValue(const std::optional<PurifierEntity>& purifier) {
    PurifierValue value = noPurifierValue();
    value.purifier = purifier;
    value.status = text(controls_texts::kOpenNimbral);
    return value;
}

ControlRequest PurifierValueProvider::stateRequest(const QString& serial) {
    ControlRequest request = ControlRequest::of(ControlAction::getDeviceState);
    request.deviceID = serial;
    return request;
}

PurifierValue
PurifierValueProvider::currentValue(const PurifierConfiguration& configuration) const {
    if (!configuration.purifier) {
        return noPurifierValue();
    }
    try {
        return makeValue(configuration.purifier, bridge_(stateRequest(configuration.purifier->id)));
    } catch (...) {
        // Whatever kept the app from answering, the control can only suggest opening it.
        return openNimbralValue(configuration.purifier);
    }
}

PurifierValue PurifierValueProvider::currentValue(const QString& serial) const {
    const PurifierEntity unresolved{serial, text(controls_texts::kUnnamedPurifier)};
    try {
        const ControlReply reply = bridge_(stateRequest(serial));
        const PurifierEntity purifier =
            PurifierQuery::entityNamed(serial, reply.devices.value_or(QList<DeviceSnapshot>()));
        return makeValue(purifier, reply);
    } catch (...) {
        return openNimbralValue(unresolved);
    }
}

PurifierValue PurifierValueProvider::makeValue(const std::optional<PurifierEntity>& purifier,
                                               const ControlReply& reply) {
    if (purifier && reply.error && answeredButFailed(*reply.error)) {
        // The app runs; opening it would not help, so the control says only that it cannot
        // show the purifier now.
        PurifierValue value = noPurifierValue();
        value.purifier = purifier;
        value.status = text(controls_texts::kUnavailable);
        return value;
    }
    if (!purifier || !reply.devices) {
        return openNimbralValue(purifier);
    }
    const DeviceSnapshot* match = nullptr;
    for (const DeviceSnapshot& snapshot : *reply.devices) {
        if (snapshot.id == purifier->id) {
            match = &snapshot;
            break;
        }
    }
    if (!match) {
        return openNimbralValue(purifier);
    }
    const double now = wallNow();
    const std::optional<bool> power = match->power();
    const std::optional<bool> autoMode = match->autoMode();

    PurifierValue value;
    value.purifier = purifier;
    value.available = !match->staleAt(now) && power && autoMode;
    value.power = power.value_or(false);
    value.autoMode = autoMode.value_or(false);
    // The configured name, not the snapshot's status text: the line names what the control
    // is for while it can be used.
    value.status = value.available ? purifier->name : text(controls_texts::kUnavailable);
    value.pm25 = readingText(*match, QLatin1String(control_kinds::kPm25),
                             controls_texts::kParticlesUnit, now);
    value.humidity = readingText(*match, QLatin1String(control_kinds::kHumidity),
                                 controls_texts::kHumidityUnit, now);
    return value;
}

QString PurifierValueProvider::readingText(const DeviceSnapshot& snapshot, const QString& kind,
                                           const char* unit, double now) {
    const std::optional<QString> reading =
        ControlInvalidation::valueOf(snapshot, kind, now).reading;
    if (!reading) {
        return text(controls_texts::kUnavailable);
    }
    return *reading + QLatin1Char(' ') + text(unit);
}

ToggleValueLabel PurifierValueProvider::toggleValueLabel(bool isOn, const PurifierValue& value,
                                                         const QString& symbol) {
    if (!value.available) {
        return {value.status, symbol};
    }
    return {text(isOn ? controls_texts::kOn : controls_texts::kOff), symbol};
}

} // namespace nimbral
