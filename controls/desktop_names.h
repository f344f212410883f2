#pragma once

#include <QStringList>

namespace nimbral::desktop {

// The one reverse-DNS name of the app on the desktop: its session-bus name, the object
// path of its Activate service and of the controls' reload signal.
inline constexpr char kBusName[] = "fr.tessory.nimbral";
inline constexpr char kObjectPath[] = "/fr/tessory/nimbral";

// The freedesktop application interface the app answers; Activate brings its main window
// forward, and the bus starts a stopped app from its service file.
inline constexpr char kApplicationInterface[] = "org.freedesktop.Application";
inline constexpr char kActivateMethod[] = "Activate";

// Reload(as kinds): the app and the set commands tell every running panel host which
// controls to read again. A signal only ever causes a re-read, so any sender counts.
inline constexpr char kControlsInterface[] = "fr.tessory.nimbral.Controls";
inline constexpr char kReloadSignal[] = "Reload";

// The kinds of the five controls, in bundle order. The app reloads the first four by
// these names; the open control shows fixed content and only a reload of all kinds names it.
inline constexpr char kPowerKind[] = "nimbral.power";
inline constexpr char kAutoKind[] = "nimbral.auto";
inline constexpr char kPm25Kind[] = "nimbral.pm25";
inline constexpr char kHumidityKind[] = "nimbral.humidity";
inline constexpr char kOpenKind[] = "nimbral.open";

inline QStringList allControlKinds() {
    return {QLatin1String(kPowerKind), QLatin1String(kAutoKind), QLatin1String(kPm25Kind),
            QLatin1String(kHumidityKind), QLatin1String(kOpenKind)};
}

} // namespace nimbral::desktop
