#pragma once

#include <QColor>
#include <QPalette>

#include <algorithm>
#include <cmath>

namespace nimbral::test {

// WCAG 2's relative luminance and contrast ratio, worked out here on their own so that the
// app's colour choices are checked against the formula, not against themselves.
inline double channel(double c) {
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}
inline double luminance(const QColor& color) {
    return 0.2126 * channel(color.redF()) + 0.7152 * channel(color.greenF()) +
           0.0722 * channel(color.blueF());
}
// The contrast ratio of two opaque colours.
inline double contrast(const QColor& a, const QColor& b) {
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}
// `over` drawn with its opacity on the opaque `under`.
inline QColor composite(const QColor& over, const QColor& under) {
    const double a = over.alphaF();
    return QColor::fromRgbF(static_cast<float>(over.redF() * a + under.redF() * (1 - a)),
                            static_cast<float>(over.greenF() * a + under.greenF() * (1 - a)),
                            static_cast<float>(over.blueF() * a + under.blueF() * (1 - a)));
}

// A dark scheme as a platform theme gives it: light text on dark window, base and buttons.
// `button` is the buttons' colour, which dark schemes choose anywhere from near the window's
// to a mid grey.
inline QPalette darkPalette(const QColor& button = QColor(0x3A, 0x3A, 0x40)) {
    QPalette dark;
    const QColor text(0xE8, 0xE8, 0xE8);
    dark.setColor(QPalette::Window, QColor(0x2A, 0x2A, 0x2E));
    dark.setColor(QPalette::WindowText, text);
    dark.setColor(QPalette::Base, QColor(0x1E, 0x1E, 0x22));
    dark.setColor(QPalette::AlternateBase, QColor(0x33, 0x33, 0x38));
    dark.setColor(QPalette::Text, text);
    dark.setColor(QPalette::Button, button);
    dark.setColor(QPalette::ButtonText, text);
    dark.setColor(QPalette::Light, QColor(0x55, 0x55, 0x5C));
    dark.setColor(QPalette::Midlight, QColor(0x48, 0x48, 0x4E));
    dark.setColor(QPalette::Mid, QColor(0x30, 0x30, 0x35));
    dark.setColor(QPalette::Dark, QColor(0x18, 0x18, 0x1B));
    dark.setColor(QPalette::Shadow, Qt::black);
    dark.setColor(QPalette::ToolTipBase, QColor(0x3A, 0x3A, 0x40));
    dark.setColor(QPalette::ToolTipText, text);
    dark.setColor(QPalette::PlaceholderText, QColor(0x9A, 0x9A, 0xA0));
    return dark;
}

} // namespace nimbral::test
