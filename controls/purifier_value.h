#pragma once

#include "controls/purifier_entity.h"

#include <QString>

#include <optional>

namespace nimbral {

// What one purifier control shows: the configured purifier, the two switches, whether
// they may be used, the status line and the two reading texts.
struct PurifierValue {
    std::optional<PurifierEntity> purifier;
    bool power = false;
    bool autoMode = false;
    bool available = false;
    QString status;
    QString pm25;
    QString humidity;
};

// The label of a toggle: its text and the symbol it carries.
struct ToggleValueLabel {
    QString text;
    QString symbol;
};

} // namespace nimbral
