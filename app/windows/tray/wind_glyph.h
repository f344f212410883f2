#pragma once

#include <QIcon>

namespace nimbral {

// The tray's icon: three gusts of wind drawn in one colour on a clear ground, at the sizes
// tray hosts ask for. Marked as a mask, so hosts that recolour symbolic icons make it follow
// the panel's light or dark look.
QIcon windGlyph();

} // namespace nimbral
