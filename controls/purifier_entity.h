#pragma once

#include <QString>

#include <optional>

namespace nimbral {

// One paired purifier as a control's configuration names it: its serial and the display
// name the app reported when the entity was resolved.
struct PurifierEntity {
    QString id;
    QString name;

    friend bool operator==(const PurifierEntity&, const PurifierEntity&) = default;
};

// The configuration of one purifier control: the purifier the user picked, or none.
struct PurifierConfiguration {
    std::optional<PurifierEntity> purifier;
};

} // namespace nimbral
