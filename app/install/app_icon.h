#pragma once

#include <QIcon>

namespace nimbral {

// The name under which the app's icon, launcher entry and bus name are installed.
inline constexpr const char* kAppId = "fr.tessory.nimbral";

// The app's icon: the icon theme's "fr.tessory.nimbral", or the copy compiled into the app
// when the theme has none (a build run from its folder, a desktop without the install).
QIcon appIcon();

} // namespace nimbral
