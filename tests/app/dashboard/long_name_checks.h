#pragma once

#include <QFontMetrics>
#include <QScreen>
#include <QString>
#include <QWidget>

#include <gtest/gtest.h>

namespace nimbral::test {

// A name as long as `length` characters, of `piece` over and over.
inline QString longName(const QString& piece, qsizetype length) {
    QString name;
    name.reserve(length);
    while (name.size() < length) {
        name += piece;
    }
    name.truncate(length);
    return name;
}

// Whether `shown`, a single line of `widget` (a menu item, a list entry, a tooltip), shows
// `name` as a line across all of the widget's screens can: whole when it is no longer, in
// characters, than the screens are wide in pixels; else a start at least as wide as the
// screens, no longer in characters than they are wide, ending in an ellipsis and splitting no
// character.
inline ::testing::AssertionResult showsTheScreensWorthOf(const QString& shown, const QString& name,
                                                         const QWidget& widget) {
    const int pixels = widget.screen()->virtualSize().width();
    if (name.size() <= pixels) {
        if (shown == name) {
            return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure()
               << "a name of " << name.size() << " characters is not shown whole";
    }
    if (!shown.endsWith(QChar(0x2026))) {
        return ::testing::AssertionFailure()
               << "a name of " << name.size() << " characters shows " << shown.size()
               << " characters, not cut with an ellipsis";
    }
    const QString start = shown.chopped(1);
    if (!name.startsWith(start) || start.size() > pixels) {
        return ::testing::AssertionFailure()
               << "shows " << start.size() << " characters, not a start of the name of at most "
               << pixels;
    }
    if (QFontMetrics(widget.font()).horizontalAdvance(start) < pixels) {
        return ::testing::AssertionFailure() << "the start shown is narrower than the screens";
    }
    if (!start.isEmpty() && start.back().isHighSurrogate()) {
        return ::testing::AssertionFailure() << "the cut splits a character";
    }
    return ::testing::AssertionSuccess();
}

} // namespace nimbral::test
