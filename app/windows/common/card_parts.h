#pragma once

#include "app/windows/common/frame_style.h"

#include <QString>

class QLabel;
class QLayout;
class QPushButton;
class QVBoxLayout;
class QWidget;

namespace nimbral::card_parts {

// Small pieces shared by the readings, history, filter, presets and schedules cards. Text
// that may come from the user (preset and schedule names) is always shown as plain text,
// never as markup, and never takes an "&" for a keyboard shortcut.

QLabel* label(const QString& text, QWidget* parent,
              frame_style::TextStyle style = frame_style::TextStyle::body, bool semibold = false);
// A faded help or detail line that wraps.
QLabel* note(const QString& text, QWidget* parent);
// The card's heading.
QLabel* heading(const QString& text, QWidget* parent);
QPushButton* button(const QString& text, QWidget* parent, const char* objectName);
// A button in the destructive style: its text in red.
QPushButton* destructiveButton(const QString& text, QWidget* parent, const char* objectName);
// "&" written so that it shows as itself on a button or check box.
QString literal(QString text);
// The frame of a card that lists rows (presets, schedules): its heading with an action
// button at the far end, a help note below, then the layout that holds the rows, all set on
// `card`, which has no layout yet.
struct RowsCard {
    QPushButton* action;
    QVBoxLayout* rows;
};
RowsCard rowsCard(QWidget* card, const QString& heading, const QString& action,
                  const char* actionName, const QString& help);
// Deletes every item of the layout, each widget later, so that a row whose button is being
// clicked can be replaced from inside that click.
void clear(QLayout* layout);

} // namespace nimbral::card_parts
