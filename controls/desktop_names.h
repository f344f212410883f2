#pragma once

#include "core/identity/app_id.h"
#include "core/tracking/control_kinds.h"

#include <QString>

namespace nimbral::desktop {

// The app is on the session bus under its app id (kAppId), and kAppObjectPath is the path of
// its Activate service and of the controls' reload signal. The control kinds are
// control_kinds::*.

// The freedesktop application interface the app answers; Activate brings its main window
// forward, and the bus starts a stopped app from its service file.
inline constexpr char kApplicationInterface[] = "org.freedesktop.Application";
inline constexpr char kActivateMethod[] = "Activate";

// Reload(as kinds): the app and the set commands tell every running panel host which
// controls to read again. A signal only ever causes a re-read, so any sender counts. The
// interface is named below the app id.
inline QString controlsInterface() {
    return QLatin1String(kAppId) + QLatin1String(".Controls");
}
inline constexpr char kReloadSignal[] = "Reload";

} // namespace nimbral::desktop
