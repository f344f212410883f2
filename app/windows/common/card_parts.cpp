/*
 * Builders for the labels, buttons and row-card frames that the cards share, each made as a child
 * of the given parent. label is the base that note and heading restyle, and every button passes
 * its text through literal so that an ampersand shows as written. clear empties a layout,
 * descending into nested layouts.
 */
#include "app/windows/common/card_parts.h"

#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace nimbral::card_parts {

QLabel* label(const QString& text, QWidget* parent, frame_style::TextStyle style, bool semibold) {
    auto* made = new QLabel(parent);
    // The format is set before the text, so a user-given name such as "<b>Sleep" is never parsed
    // as rich text.
    made->setTextFormat(Qt::PlainText);
    made->setText(text);
    made->setFont(frame_style::textFont(style, semibold));
    return made;
}

QLabel* note(const QString& text, QWidget* parent) {
    QLabel* made = label(text, parent, frame_style::TextStyle::callout);
    made->setWordWrap(true);
    frame_style::useSecondaryText(made);
    return made;
}

QLabel* heading(const QString& text, QWidget* parent) {
    return label(text, parent, frame_style::TextStyle::title2, true);
}

QString literal(QString text) {
    // Doubles each ampersand: "A&B" becomes "A&&B", which a button shows as "A&B" with no
    // shortcut.
    return text.replace(u'&', QStringLiteral("&&"));
}

QPushButton* button(const QString& text, QWidget* parent, const char* objectName) {
    auto* made = new QPushButton(literal(text), parent);
    made->setObjectName(QString::fromLatin1(objectName));
    // Off, so the button does not become a dialog's default button when it takes focus.
    made->setAutoDefault(false);
    return made;
}

RowsCard rowsCard(QWidget* card, const QString& heading, const QString& action,
                  const char* actionName, const QString& help) {
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);

    auto* header = new QHBoxLayout;
    header->addWidget(card_parts::heading(heading, card));
    header->addStretch(1);
    RowsCard made{button(action, card, actionName), new QVBoxLayout};
    header->addWidget(made.action);
    layout->addLayout(header);
    layout->addWidget(note(help, card));
    made.rows->setSpacing(8);
    layout->addLayout(made.rows);
    return made;
}

QPushButton* destructiveButton(const QString& text, QWidget* parent, const char* objectName) {
    QPushButton* made = button(text, parent, objectName);
    frame_style::markDestructive(*made);
    return made;
}

void clear(QLayout* layout) {
    // takeAt(0) returns null once the layout is empty, which ends the loop. Widgets are hidden at
    // once and deleted on the event loop, and a nested layout is emptied the same way before its
    // item is deleted.
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        } else if (QLayout* inner = item->layout()) {
            clear(inner);
        }
        delete item;
    }
}

} // namespace nimbral::card_parts
