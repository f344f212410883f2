#pragma once

#include <QColor>
#include <QIcon>

class QPalette;

namespace nimbral {

// The colour the tray's glyph takes on a panel drawn with `palette`: the palette's text
// colour, light on a dark panel and dark on a light one. A palette whose text barely stands
// off its window colour gets plain white or black instead.
QColor glyphColour(const QPalette& palette);

// The tray's icon: three gusts of wind drawn in `colour` on a clear ground, at the sizes
// tray hosts ask for. Also marked as a mask, for hosts that recolour symbolic icons.
QIcon windGlyph(const QColor& colour);

} // namespace nimbral
