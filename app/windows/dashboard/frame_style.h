#pragma once

#include <QColor>
#include <QFont>

class QWidget;

namespace nimbral::frame_style {

// The app's accent: sRGB 0.12 / 0.53 / 0.49.
inline QColor accent() {
    return QColor::fromRgbF(0.12f, 0.53f, 0.49f);
}
// Warnings and failures.
inline QColor orange() {
    return QColor(0xC8, 0x64, 0x00);
}
// Secondary text: the widget's text colour, faded.
QColor secondary(const QWidget& widget);

// Type scale relative to the application font.
enum class TextStyle { largeTitle, title, title2, body, callout, caption };
QFont textFont(TextStyle style, bool semibold = false);

} // namespace nimbral::frame_style
