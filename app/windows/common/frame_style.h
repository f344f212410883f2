#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>

#include <functional>

class QLabel;
class QPushButton;
class QString;
class QWidget;

namespace nimbral::frame_style {

// The app's accent: sRGB 0.12 / 0.53 / 0.49.
inline QColor accent() {
    return QColor::fromRgbF(0.12f, 0.53f, 0.49f);
}
// Warnings and failures, on a light window.
inline QColor orange() {
    return QColor(0xC8, 0x64, 0x00);
}
// Warnings and failures, readable on the palette's window: the light orange above on a light
// window, a brighter one on a dark window.
QColor orange(const QPalette& palette);
// Text of destructive buttons, readable on the palette's button colour.
QColor destructiveRed(const QPalette& palette);
// Secondary text: the widget's text colour, faded.
QColor secondary(const QWidget& widget);
// Whether the palette is a dark scheme (light text on a dark window).
bool isDark(const QPalette& palette);

// Runs `apply` now and again whenever the widget's palette changes (a new colour scheme, or
// a palette set on one of its ancestors), so that colours worked out from the palette follow
// it. `apply` may set the widget's own palette.
void followPalette(QWidget* widget, std::function<void()> apply);
// Shows the widget's text in the secondary colour of its parent's palette, following it.
void useSecondaryText(QWidget* widget);
// Shows a button that deletes something in the destructive red, chosen against the button's
// colour (which a dark scheme darkens) and following its palette; disabled, it stays grey.
void markDestructive(QPushButton& button);
// A label that shows text as it is: names from a purifier or the account are never markup.
QLabel* plainLabel(const QString& text, QWidget* parent);

// Type scale relative to the application font.
enum class TextStyle { largeTitle, title, title2, body, callout, caption };
QFont textFont(TextStyle style, bool semibold = false);

} // namespace nimbral::frame_style
