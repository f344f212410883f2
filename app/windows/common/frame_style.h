#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>

#include <QList>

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
// Warnings and failures, readable on the palette's window: the orange above, darkened as far
// as a light window needs, or a brighter one on a dark window.
QColor orange(const QPalette& palette);
// Text in the accent colour (the app's name, a confirmed command), readable on the window.
QColor accentText(const QPalette& palette);
// A fill in the accent colour that text in `textOnAccent` reads on: the sign-in button, the
// chosen days of a schedule, the chosen range of the history chart.
QColor accentFill();
inline QColor textOnAccent() {
    return QColor(Qt::white);
}
// Text of a destructive button, readable on every face the button's style paints for it
// (resting, hovered, pressed): a dark red on light buttons, a light one on dark buttons.
QColor destructiveRed(const QPushButton& button);
// The colours the button's style paints under its text, resting, hovered and pressed.
QList<QColor> buttonFaces(const QPushButton& button);
// Secondary text: the widget's text colour, faded.
QColor secondary(const QWidget& widget);
// Whether the palette is a dark scheme (light text on a dark window).
bool isDark(const QPalette& palette);

// The least contrast text keeps against what lies under it (WCAG's 4.5:1 for body text).
inline constexpr double kTextContrast = 4.5;
// The WCAG contrast ratio of two opaque colours, 1 to 21.
double contrastRatio(const QColor& a, const QColor& b);
// `color`, keeping its hue, made as little lighter or darker as it takes to reach `ratio`
// against every one of `grounds`; black or white where no shade of it can.
QColor readableOn(const QColor& color, const QList<QColor>& grounds, double ratio = kTextContrast);
// What text stands on in a window of `palette`: the window, the sidebar's shade of it and a
// card's veil of the text colour over it.
QList<QColor> windowGrounds(const QPalette& palette);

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
