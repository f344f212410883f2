#pragma once

#include "core/identity/app_id.h"

#include <QIcon>

namespace nimbral {

// The app's icon: the icon theme's icon named by the app id, or the copy compiled into the app
// when the theme has none (a build run from its folder, a desktop without the install).
QIcon appIcon();

} // namespace nimbral
