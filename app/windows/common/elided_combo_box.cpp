#include "app/windows/common/elided_combo_box.h"

#include <QStyleOptionComboBox>
#include <QStylePainter>

namespace nimbral {

namespace {

// Characters of room the box asks for before its layout stretches it.
constexpr int kLeastCharacters = 16;

} // namespace

ElidedComboBox::ElidedComboBox(QWidget* parent) : QComboBox(parent) {
    setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    setMinimumContentsLength(kLeastCharacters);
}

QRect ElidedComboBox::textArea(const QStyleOptionComboBox& option) const {
    // The style draws the label a pixel inside the edit field on either side.
    return style()
        ->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this)
        .adjusted(1, 0, -1, 0);
}

QString ElidedComboBox::shownText() const {
    QStyleOptionComboBox option;
    initStyleOption(&option);
    return fontMetrics().elidedText(option.currentText, Qt::ElideRight, textArea(option).width());
}

void ElidedComboBox::paintEvent(QPaintEvent*) {
    // As QComboBox paints itself, with the chosen entry cut to fit.
    QStylePainter painter(this);
    painter.setPen(palette().color(QPalette::Text));
    QStyleOptionComboBox option;
    initStyleOption(&option);
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    if (!isEditable()) {
        option.currentText = shownText();
        painter.drawControl(QStyle::CE_ComboBoxLabel, option);
    }
}

} // namespace nimbral
