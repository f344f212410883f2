#pragma once

#include "controls/controls_bridge.h"
#include "controls/purifier_value.h"

#include <QStringList>

namespace nimbral {

// Builds the value of the four purifier controls from one "get_device_state" request to
// the running app. It never fails: no purifier, an unreachable app, an error answer or a
// purifier the app does not know each become a value the control shows. One request per
// value, nothing cached.
class PurifierValueProvider {
public:
    PurifierValueProvider();
    explicit PurifierValueProvider(ControlsBridgeCall bridge);

    // The gallery's value: enabled toggles that read "Off", no readings.
    static PurifierValue previewValue(const PurifierConfiguration& configuration);

    // The value now. Blocks for the bridge call; sends nothing without a purifier.
    PurifierValue currentValue(const PurifierConfiguration& configuration) const;

    // The value of the purifier with this serial when only the serial is configured: the
    // purifier's name comes from the same reply, so it costs no second request.
    PurifierValue currentValue(const QString& serial) const;

    // The value for the configured purifier from the app's reply.
    static PurifierValue makeValue(const std::optional<PurifierEntity>& purifier,
                                   const ControlReply& reply);

    // The value shown when the app cannot tell anything about the purifier.
    static PurifierValue openNimbralValue(const std::optional<PurifierEntity>& purifier);

    // "On" or "Off" while the value is available, else its status; with the toggle's symbol.
    static ToggleValueLabel toggleValueLabel(bool isOn, const PurifierValue& value,
                                             const QString& symbol);

    // The reading that the control of `kind` ("nimbral.pm25" or "nimbral.humidity") shows
    // at `now`: the number with its unit, or "Unavailable". It is the very reading whose
    // changes make the app reload the control, so the two never disagree.
    static QString readingText(const DeviceSnapshot& snapshot, const QString& kind,
                               const char* unit, double now);

    static ControlRequest stateRequest(const QString& serial);

private:
    ControlsBridgeCall bridge_;
};

} // namespace nimbral
