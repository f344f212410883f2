#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>

namespace nimbral {

// The small pictures of the windows: the frame, the controls card and its editors. Each is
// drawn from vector paths in the colour the caller gives, so a status glyph keeps its
// meaning (accent tick, orange warning) and looks the same under any icon theme; buttons
// prefer the desktop theme's icon when it has one.
enum class Symbol {
    wind,
    airPurifier,
    gear,
    refresh,
    clock,
    checkmarkCircle,
    checkmarkCircleFill,
    warningTriangle,
    infoCircle,
    wifiSlash,
    power,    // the power tile
    autoMode, // the Auto tile: an "A" in a circle
    timer,    // the sleep-timer row and sheet
};

// The symbol at `size` logical pixels for a screen of the given pixel ratio.
QPixmap symbolPixmap(Symbol symbol, int size, const QColor& color, qreal devicePixelRatio = 1.0);
// The symbol as an icon at the usual sizes; with a theme name, the theme's icon when the
// desktop has it.
QIcon symbolIcon(Symbol symbol, const QColor& color, const QString& themeName = {});

} // namespace nimbral
