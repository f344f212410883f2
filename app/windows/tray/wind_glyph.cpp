#include "app/windows/tray/wind_glyph.h"

#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QPixmap>

#include <cmath>

namespace nimbral {
namespace {

// Drawn on a 24-unit grid and scaled, so every size has the same shape.
QPixmap drawGlyph(int size, const QColor& colour) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(size / 24.0, size / 24.0);
    QPen pen(colour, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);

    // Upper gust: a line that curls up and back at its right end.
    QPainterPath upper;
    upper.moveTo(3, 9);
    upper.lineTo(15, 9);
    upper.cubicTo(18.5, 9, 19.5, 4.5, 16.5, 4);
    upper.cubicTo(14.5, 3.7, 13.5, 5.5, 14, 6.5);
    painter.drawPath(upper);

    // Middle gust, the longest, curling down.
    QPainterPath middle;
    middle.moveTo(2, 13);
    middle.lineTo(18, 13);
    middle.cubicTo(22, 13, 22.5, 18.5, 19, 18.8);
    middle.cubicTo(17, 19, 16, 17.2, 16.7, 16.2);
    painter.drawPath(middle);

    // Lower gust, short and straight.
    QPainterPath lower;
    lower.moveTo(5, 17);
    lower.lineTo(12, 17);
    painter.drawPath(lower);
    return pixmap;
}

} // namespace

QColor glyphColour(const QPalette& palette) {
    const QColor ground = palette.color(QPalette::Active, QPalette::Window);
    const QColor text = palette.color(QPalette::Active, QPalette::WindowText);
    // Lightness apart by less than a third reads as a smudge on the panel.
    if (std::abs(text.lightnessF() - ground.lightnessF()) >= 1.0 / 3) {
        return text;
    }
    return ground.lightnessF() < 0.5 ? QColor(Qt::white) : QColor(Qt::black);
}

QIcon windGlyph(const QColor& colour) {
    QIcon icon;
    for (const int size : {16, 22, 24, 32, 48, 64}) {
        icon.addPixmap(drawGlyph(size, colour));
    }
    icon.setIsMask(true);
    return icon;
}

} // namespace nimbral
