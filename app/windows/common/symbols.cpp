/*
 * Draws the app's small symbols as antialiased vector strokes on a 24-unit grid. symbolPixmap
 * makes a transparent pixmap of size × ratio pixels, scales the painter so the grid fills it, lets
 * drawSymbol paint, and keeps the result in QPixmapCache under a key of symbol, size, colour and
 * ratio, so repeated rows reuse one pixmap. symbolIcon returns the desktop theme's icon when one
 * is named and present; otherwise it gathers this file's pixmaps at four sizes.
 */
#include "app/windows/common/symbols.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>

#include <cmath>

namespace nimbral {

namespace {

// Paths are laid out on a 24 × 24 grid and scaled to the requested size.
void drawSymbol(QPainter& p, Symbol symbol, const QColor& color) {
    // The pen is 2 grid units wide, so strokes scale with the symbol: 2 pixels at 24 px, 4 at 48.
    QPen pen(color, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    switch (symbol) {
    case Symbol::wind: {
        QPainterPath path;
        path.moveTo(3, 8);
        path.lineTo(15, 8);
        // Each cubic curls the end of a line back into a hook.
        path.cubicTo(19, 8, 19, 3, 15.5, 3.5);
        path.moveTo(3, 12);
        path.lineTo(19, 12);
        path.cubicTo(23, 12, 23, 6.5, 19.5, 7);
        path.moveTo(3, 16);
        path.lineTo(13, 16);
        path.cubicTo(17, 16, 17, 21, 13.5, 20.5);
        p.drawPath(path);
        break;
    }
    case Symbol::airPurifier: {
        p.drawRoundedRect(QRectF(6, 2.5, 12, 19), 3, 3);
        for (double y : {7.0, 10.0, 13.0}) {
            p.drawLine(QPointF(9, y), QPointF(15, y));
        }
        p.drawEllipse(QPointF(12, 17.5), 1.2, 1.2);
        break;
    }
    case Symbol::gear: {
        p.drawEllipse(QPointF(12, 12), 3, 3);
        QPainterPath path;
        for (int i = 0; i < 8; ++i) {
            // Steps of π/4 give eight spokes 45° apart, running from the ring drawn below out to
            // radius 9.5.
            double a = i * M_PI / 4;
            QPointF inner(12 + 6.5 * std::cos(a), 12 + 6.5 * std::sin(a));
            QPointF outer(12 + 9.5 * std::cos(a), 12 + 9.5 * std::sin(a));
            path.moveTo(inner);
            path.lineTo(outer);
        }
        p.drawPath(path);
        p.drawEllipse(QPointF(12, 12), 6.5, 6.5);
        break;
    }
    case Symbol::refresh: {
        // Qt counts arc angles in sixteenths of a degree; starting at the top and sweeping 300°
        // clockwise leaves a 60° gap.
        p.drawArc(QRectF(4, 4, 16, 16), 90 * 16, -300 * 16);
        QPainterPath head;
        // The chevron's tip at x 15.5 points clockwise, at the arc's start.
        head.moveTo(12, 1);
        head.lineTo(15.5, 4);
        head.lineTo(12, 7);
        p.drawPath(head);
        break;
    }
    case Symbol::clock:
        p.drawEllipse(QPointF(12, 12), 9, 9);
        p.drawLine(QPointF(12, 12), QPointF(12, 6.5));
        p.drawLine(QPointF(12, 12), QPointF(16, 14));
        break;
    case Symbol::checkmarkCircle:
    case Symbol::checkmarkCircleFill: {
        bool fill = symbol == Symbol::checkmarkCircleFill;
        if (fill) {
            // The filled variant fills the circle in the colour, so its tick below is drawn in
            // white to show on it.
            p.setBrush(color);
        }
        p.drawEllipse(QPointF(12, 12), 9, 9);
        QPainterPath tick;
        tick.moveTo(7.5, 12.5);
        tick.lineTo(10.5, 15.5);
        tick.lineTo(16.5, 8.5);
        if (fill) {
            p.setPen(QPen(Qt::white, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        }
        // Without clearing the brush the open tick path would be filled as if closed.
        p.setBrush(Qt::NoBrush);
        p.drawPath(tick);
        break;
    }
    case Symbol::warningTriangle: {
        QPainterPath path;
        path.moveTo(12, 3);
        path.lineTo(22, 20.5);
        path.lineTo(2, 20.5);
        path.closeSubpath();
        p.drawPath(path);
        p.drawLine(QPointF(12, 9), QPointF(12, 14));
        // A filled 0.6-unit circle makes the dot under the stroke.
        p.setBrush(color);
        p.drawEllipse(QPointF(12, 17.3), 0.6, 0.6);
        break;
    }
    case Symbol::infoCircle:
        p.drawEllipse(QPointF(12, 12), 9, 9);
        p.drawLine(QPointF(12, 11), QPointF(12, 16.5));
        p.setBrush(color);
        p.drawEllipse(QPointF(12, 7.6), 0.6, 0.6);
        break;
    case Symbol::wifiSlash:
        // Both arcs cover 45° to 135°, the top quarter of their circles, above the dot at y 18.
        p.drawArc(QRectF(2, 5, 20, 20), 45 * 16, 90 * 16);
        p.drawArc(QRectF(6, 9, 12, 12), 45 * 16, 90 * 16);
        p.setBrush(color);
        p.drawEllipse(QPointF(12, 18), 1.2, 1.2);
        p.setBrush(Qt::NoBrush);
        p.drawLine(QPointF(4, 3), QPointF(20, 21));
        break;
    case Symbol::power:
        // Sweeping 300° clockwise from 60° ends at 120°, leaving the top open for the line below.
        p.drawArc(QRectF(4, 4.5, 16, 16), 60 * 16, -300 * 16);
        p.drawLine(QPointF(12, 2.5), QPointF(12, 11));
        break;
    case Symbol::autoMode: {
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
    case Symbol::timer:
        p.drawEllipse(QPointF(12, 13), 8.5, 8.5);
        p.drawLine(QPointF(12, 13), QPointF(12, 8));
        p.drawLine(QPointF(10, 2.5), QPointF(14, 2.5));
        p.drawLine(QPointF(18.5, 5.5), QPointF(19.8, 6.8));
        break;
    }
}

// How the grid meets the pixmap: the controls card's pictures span its whole pixel width,
// the others their logical size at the screen's ratio. The two are the same whenever size ×
// ratio is a whole number of pixels, and differ by less than a pixel otherwise.
bool spansPixmap(Symbol symbol) {
    // The three symbols of the controls card's tiles and rows.
    return symbol == Symbol::power || symbol == Symbol::autoMode || symbol == Symbol::timer;
}

} // namespace

QPixmap symbolPixmap(Symbol symbol, int size, const QColor& color, qreal devicePixelRatio) {
    // Every purifier row shows the same symbol: each is drawn once per size, colour and ratio
    // and shared.
    const QString key = QStringLiteral("nimbral-symbol:%1:%2:%3:%4")
                            .arg(static_cast<int>(symbol))
                            .arg(size)
                            .arg(static_cast<qulonglong>(color.rgba64()))
                            .arg(devicePixelRatio);
    QPixmap pixmap;
    if (QPixmapCache::find(key, &pixmap)) {
        return pixmap;
    }
    // Multiplying a QSize by a ratio rounds each side: size 15 at ratio 1.5 gives 23 × 23, while
    // the grid then spans 22.5 or 23 pixels depending on spansPixmap.
    pixmap = QPixmap(QSize(size, size) * devicePixelRatio);
    pixmap.fill(Qt::transparent);
    {
        // The painter ends with this block, before the pixmap is tagged with its ratio and cached.
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        const qreal span = spansPixmap(symbol) ? pixmap.width() : size * devicePixelRatio;
        p.scale(span / 24.0, span / 24.0);
        drawSymbol(p, symbol, color);
    }
    // Set only after painting, so the painter's scale above is the only scaling applied.
    pixmap.setDevicePixelRatio(devicePixelRatio);
    // The cache may drop entries; a later miss just draws the symbol again.
    QPixmapCache::insert(key, pixmap);
    return pixmap;
}

QIcon symbolIcon(Symbol symbol, const QColor& color, const QString& themeName) {
    // The theme's icon is returned as the theme draws it, so `color` has no effect on it.
    if (!themeName.isEmpty() && QIcon::hasThemeIcon(themeName)) {
        return QIcon::fromTheme(themeName);
    }
    QIcon icon;
    for (int size : {16, 24, 32, 48}) {
        // The pixmaps are made at ratio 1; QIcon picks among the four by requested size.
        icon.addPixmap(symbolPixmap(symbol, size, color));
    }
    return icon;
}

} // namespace nimbral
