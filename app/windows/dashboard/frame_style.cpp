/*
 * Derives the dashboard's text colours and fonts from the widget's palette and the application
 * font, so that every text size scales with the user's base font.
 */
#include "app/windows/dashboard/frame_style.h"

#include <QApplication>
#include <QPalette>
#include <QWidget>

namespace nimbral::frame_style {

QColor secondary(const QWidget& widget) {
    QColor color = widget.palette().color(QPalette::WindowText);
    color.setAlphaF(0.6f);
    return color;
}

QFont textFont(TextStyle style, bool semibold) {
    QFont font = QApplication::font();
    // A font sized in pixels reports a point size of -1, so 10 pt is used instead; a title then
    // comes out at 10 × 1.7 = 17 pt.
    double base = font.pointSizeF() > 0 ? font.pointSizeF() : 10.0;
    double scale = 1.0;
    switch (style) {
    case TextStyle::largeTitle:
        scale = 2.1;
        break;
    case TextStyle::title:
        scale = 1.7;
        break;
    case TextStyle::title2:
        scale = 1.4;
        break;
    case TextStyle::body:
        scale = 1.0;
        break;
    case TextStyle::callout:
        scale = 0.95;
        break;
    case TextStyle::caption:
        scale = 0.85;
        break;
    }
    font.setPointSizeF(base * scale);
    if (semibold) {
        font.setWeight(QFont::DemiBold);
    }
    return font;
}

} // namespace nimbral::frame_style
