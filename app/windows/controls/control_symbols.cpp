/*
 * Draws the three controls-card symbols as 24-unit vector strokes onto a new transparent square
 * pixmap each call, with no cache. The pixmap's side is size × ratio rounded to whole pixels, and
 * the grid is scaled to that rounded side.
 */
#include "app/windows/controls/control_symbols.h"

#include <QPainter>
#include <QPainterPath>

namespace nimbral {

namespace {

// Paths are laid out on a 24 × 24 grid and scaled to the requested size.
void drawControlSymbol(QPainter& p, ControlSymbol symbol, const QColor& color) {
    p.setPen(QPen(color, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    switch (symbol) {
    case ControlSymbol::power:
        p.drawArc(QRectF(4, 4.5, 16, 16), 60 * 16, -300 * 16);
        p.drawLine(QPointF(12, 2.5), QPointF(12, 11));
        break;
    case ControlSymbol::autoMode: {
        p.drawEllipse(QPointF(12, 12), 9.5, 9.5);
        QPainterPath letter;
        letter.moveTo(8, 17);
        letter.lineTo(12, 6.5);
        letter.lineTo(16, 17);
        letter.moveTo(9.5, 13.5);
        letter.lineTo(14.5, 13.5);
        p.drawPath(letter);
        break;
    }
    case ControlSymbol::timer:
        p.drawEllipse(QPointF(12, 13), 8.5, 8.5);
        p.drawLine(QPointF(12, 13), QPointF(12, 8));
        p.drawLine(QPointF(10, 2.5), QPointF(14, 2.5));
        p.drawLine(QPointF(18.5, 5.5), QPointF(19.8, 6.8));
        break;
    }
}

} // namespace

QPixmap controlSymbolPixmap(ControlSymbol symbol, int size, const QColor& color,
                            qreal devicePixelRatio) {
    // Size 24 at ratio 1.25 gives 30 pixels; size 15 at 1.5 gives 22.5, rounded to 23.
    const int pixels = qRound(size * devicePixelRatio);
    QPixmap pixmap(pixels, pixels);
    pixmap.fill(Qt::transparent);
    {
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        // Scaling by the rounded side makes the grid reach the pixmap's edges.
        p.scale(pixels / 24.0, pixels / 24.0);
        drawControlSymbol(p, symbol, color);
    }
    // Set after painting, so only the painter's own scale shaped the drawing.
    pixmap.setDevicePixelRatio(devicePixelRatio);
    return pixmap;
}

} // namespace nimbral
