#pragma once

#include <QString>

class QLabel;
class QWidget;

namespace nimbral::sheet_style {

// The shared look of the editor sheets.
inline constexpr int kWidth = 480 + 2 * 20; // content 480 wide inside 20-point margins
inline constexpr int kMargin = 20;

// A bold heading, a secondary note that wraps, a small secondary caption; plain text.
QLabel* heading(const QString& text, QWidget* parent);
QLabel* note(const QString& text, QWidget* parent);
QLabel* caption(const QString& text, QWidget* parent);

} // namespace nimbral::sheet_style
