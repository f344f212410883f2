/*
 * Cuts texts that come from outside down to what one line can show: oneLine asks widestLine for
 * the screens' width in pixels, lineStart keeps that many UTF-16 units, and a text that was cut
 * ends in an ellipsis.
 */
#include "app/windows/common/shown_text.h"

#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace nimbral::shown_text {

QString lineStart(const QString& text, qsizetype pixels) {
    // A width of zero or less still keeps one unit.
    qsizetype length = std::max<qsizetype>(pixels, 1);
    if (text.size() <= length) {
        return text;
    }
    // Stepping back one unit leaves the whole pair out instead of half of it.
    if (text.at(length - 1).isHighSurrogate()) {
        --length;
    }
    return text.left(length);
}

int widestLine(const QWidget& widget) {
    const QScreen* screen = widget.screen();
    // Without a screen there is nothing to show on; any bound will do.
    return screen ? std::max(screen->virtualSize().width(), 1) : 1 << 14;
}

QString oneLine(const QString& text, const QWidget& widget) {
    const QString start = lineStart(text, widestLine(widget));
    return start.size() < text.size() ? start + QChar(0x2026) : text;
}

} // namespace nimbral::shown_text
