#pragma once

#include <QRectF>

class QPainter;
class QPalette;

namespace nimbral::frame_style {

// Draws the keyboard's place on a widget that paints itself: a solid ring in the palette's
// text colour, 2 px wide, just inside `box` with the corner `radius` of the widget's shape.
// Not the accent: on a tile or row filled with the accent it would vanish, and the text
// colour stands out against both the window and an accent fill in light and dark schemes.
void drawFocusRing(QPainter& painter, const QRectF& box, qreal radius, const QPalette& palette);

} // namespace nimbral::frame_style
