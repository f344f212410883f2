#pragma once

#include <QLatin1String>
#include <QStringList>

namespace nimbral::control_kinds {

// The kinds of the five quick controls, in bundle order. The app reloads the first four by
// these names when what they show changes; the open control shows fixed content and only a
// reload of all kinds names it.
inline constexpr char kPower[] = "nimbral.power";
inline constexpr char kAuto[] = "nimbral.auto";
inline constexpr char kPm25[] = "nimbral.pm25";
inline constexpr char kHumidity[] = "nimbral.humidity";
inline constexpr char kOpen[] = "nimbral.open";

inline QStringList all() {
    return {QLatin1String(kPower), QLatin1String(kAuto), QLatin1String(kPm25),
            QLatin1String(kHumidity), QLatin1String(kOpen)};
}

} // namespace nimbral::control_kinds
