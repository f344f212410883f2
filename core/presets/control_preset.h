#pragma once

#include "core/model/control_request.h"
#include "core/model/device_snapshot.h"
#include "core/util/uuid.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace nimbral {

// A named set of control changes for one purifier, captured from its current state so that
// the user can apply it again later with one action. The requests are sent in list order.
// Presets are kept as a JSON array under the user-default "controlPresets"; a stored preset
// is checked with valid() before it is applied.
class ControlPreset {
public:
    Uuid id;
    QString deviceID;
    QString title;
    QList<ControlRequest> requests;

    // Captures the state of a connected purifier that is switched on and reported at most
    // 90 s ago (reading the process clock): power on, then automatic mode or the fan speed,
    // then night mode and oscillation when their values are recognised. The title is
    // trimmed. Nothing when the state does not allow a capture or the preset is not valid.
    static std::optional<ControlPreset> capture(const QString& title,
                                                const DeviceSnapshot& snapshot);

    // 1 to 60 user-perceived characters of title, a purifier, 1 to 5 complete requests of the
    // five preset actions, none naming another purifier.
    bool valid() const;

    // One line saying what the preset does, such as "Power on · Speed 4 · Night on".
    QString summary() const;
    static QString describe(const ControlRequest& request);

    QJsonObject toJson() const;
    static ControlPreset fromJson(const QJsonValue& value); // throws JsonDecodeError

    static constexpr int kMaxTitleLength = 60;
    static constexpr int kMaxRequests = 5;

private:
    ControlPreset() = default;
};

} // namespace nimbral
