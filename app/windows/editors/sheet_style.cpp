/*
 * Makes the editor sheets' labels. Each is plain text that wraps, and heading, note and caption
 * differ only in font and in whether frame_style's secondary text colour is applied.
 */
#include "app/windows/editors/sheet_style.h"

#include "app/windows/common/frame_style.h"

#include <QLabel>

namespace nimbral::sheet_style {

using namespace frame_style;

namespace {

QLabel* label(const QString& text, QWidget* parent) {
    auto* label = new QLabel(parent);
    // Plain text, so markup-like characters in a text show literally.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setText(text);
    return label;
}

void fade(QLabel* label) {
    useSecondaryText(label);
}

} // namespace

QLabel* heading(const QString& text, QWidget* parent) {
    QLabel* result = label(text, parent);
    result->setFont(textFont(TextStyle::title2, true));
    return result;
}

QLabel* note(const QString& text, QWidget* parent) {
    QLabel* result = label(text, parent);
    fade(result);
    return result;
}

QLabel* caption(const QString& text, QWidget* parent) {
    QLabel* result = label(text, parent);
    result->setFont(textFont(TextStyle::caption));
    fade(result);
    return result;
}

} // namespace nimbral::sheet_style
