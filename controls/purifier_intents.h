#pragma once

#include "controls/controls_bridge.h"
#include "controls/purifier_entity.h"
#include "core/model/control_request.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <utility>

namespace nimbral {

// Sets the power or automatic mode of a purifier through the running app, the action
// behind the two toggles. After a confirmed change every control is reloaded; after a
// failure none is.
class PurifierIntents {
public:
    // Asks every control to read its value again.
    using ReloadAllControls = std::function<void()>;

    PurifierIntents(ControlsBridgeCall bridge, ReloadAllControls reloadAllControls);

    // Sends one change for the purifier. Throws IntentError: code 1 without a purifier
    // (nothing is sent), 2 when the app could not be asked, 3 when it answered with an
    // error. Only the purifier's id is used.
    void sendPurifierChange(ControlAction action, const std::optional<PurifierEntity>& purifier,
                            bool enabled) const;

private:
    ControlsBridgeCall bridge_;
    ReloadAllControls reloadAllControls_;
};

// A set intent behind one of the two toggles: sends `Action` for its purifier with the
// toggle's new state. The host sets `value` to that state before performing it.
template <ControlAction Action> struct SetPurifierIntent {
    SetPurifierIntent() = default;
    explicit SetPurifierIntent(std::optional<PurifierEntity> purifier)
        : purifier(std::move(purifier)) {}
    void perform(const PurifierIntents& intents) const {
        intents.sendPurifierChange(Action, purifier, value);
    }

    std::optional<PurifierEntity> purifier;
    bool value = false;
};

using SetPurifierPower = SetPurifierIntent<ControlAction::setPower>;
using SetPurifierAuto = SetPurifierIntent<ControlAction::setAutoMode>;

// What a host tells about each intent so that users and launchers can find it.
struct IntentDescription {
    QString type;           // OpenNimbral, PurifierConfiguration, ...
    QString role;           // "intent", "control configuration intent", "set-value intent"
    QString title;          // shown title
    QStringList parameters; // parameter titles, in order
    bool opensApp;          // running it brings the app forward
};

// The four intents, in the order a host lists them.
class AppIntents {
public:
    static const QList<IntentDescription>& intents();
};

} // namespace nimbral
