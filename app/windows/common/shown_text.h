#pragma once

#include <QString>

class QWidget;

namespace nimbral::shown_text {

// Names come from outside (the account, the user) and may be of any length, while Qt lays
// out and measures the whole of a text it is given: a name of a megabyte held up the main
// thread for seconds each time a window showed it. Every character that shows takes at least
// a pixel, so a line of n pixels shows no more than its first n characters; a text is cut to
// that before a widget gets it. What the widgets show stays the same.

// The start of `text` that a line of `pixels` pixels can show: all of it when it is no
// longer. A cut never splits a surrogate pair.
QString lineStart(const QString& text, qsizetype pixels);

// The widest a line can be drawn where `widget` shows: across all of its screens.
int widestLine(const QWidget& widget);

// `text` for one line of `widget` (a menu item, a list entry, a tooltip): whole when a line
// across the screens could hold it, otherwise its start and an ellipsis.
QString oneLine(const QString& text, const QWidget& widget);

} // namespace nimbral::shown_text
