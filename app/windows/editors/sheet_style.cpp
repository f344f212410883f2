#include "app/windows/editors/sheet_style.h"

#include <QLabel>

namespace nimbral::sheet_style {

namespace {

QLabel* label(const QString& text, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setText(text);
    return label;
}

void fade(QLabel* label) {
    QPalette palette = label->palette();
    QColor text = palette.color(QPalette::WindowText);
    text.setAlphaF(0.62f);
    palette.setColor(QPalette::WindowText, text);
    label->setPalette(palette);
}

} // namespace

QLabel* heading(const QString& text, QWidget* parent) {
    QLabel* result = label(text, parent);
    QFont font = result->font();
    font.setPointSizeF(font.pointSizeF() * 1.3);
    font.setBold(true);
    result->setFont(font);
    return result;
}

QLabel* note(const QString& text, QWidget* parent) {
    QLabel* result = label(text, parent);
    fade(result);
    return result;
}

QLabel* caption(const QString& text, QWidget* parent) {
    QLabel* result = label(text, parent);
    QFont font = result->font();
    font.setPointSizeF(font.pointSizeF() * 0.85);
    result->setFont(font);
    fade(result);
    return result;
}

} // namespace nimbral::sheet_style
