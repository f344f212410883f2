#pragma once

#include <QColor>
#include <QPixmap>

namespace nimbral {

// The pictures of the controls card and its editors, drawn from vector paths in the colour
// the caller gives, so they look the same under any icon theme.
enum class ControlSymbol {
    power,    // the power tile
    autoMode, // the Auto tile: an "A" in a circle
    timer,    // the sleep-timer row and sheet
};

// The symbol at `size` logical pixels for a screen of the given pixel ratio.
QPixmap controlSymbolPixmap(ControlSymbol symbol, int size, const QColor& color,
                            qreal devicePixelRatio = 1.0);

} // namespace nimbral
