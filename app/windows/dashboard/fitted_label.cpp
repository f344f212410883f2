#include "app/windows/dashboard/fitted_label.h"

#include <QEvent>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>

namespace nimbral {

FittedLabel::FittedLabel(int maxLines, QWidget* parent)
    : QLabel(parent), maxLines_(std::max(1, maxLines)) {
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(maxLines_ > 1);
    setSizePolicy(policy);
}

void FittedLabel::setFullText(const QString& text) {
    if (text == this->text()) {
        return;
    }
    setText(text);
    setAccessibleName(text);
    updateGeometry();
    updateToolTip();
}

QStringList FittedLabel::linesFor(int width, bool* elided) const {
    if (elided) {
        *elided = false;
    }
    const QString full = text();
    if (full.isEmpty() || width <= 0) {
        return {};
    }
    const QFontMetrics metrics(font());
    QTextLayout layout(full, font());
    QTextOption option;
    option.setWrapMode(maxLines_ > 1 ? QTextOption::WrapAtWordBoundaryOrAnywhere
                                     : QTextOption::NoWrap);
    option.setTextDirection(full.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
    layout.setTextOption(option);
    QStringList lines;
    layout.beginLayout();
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) {
            break;
        }
        line.setLineWidth(width);
        if (lines.size() + 1 == maxLines_) {
            // The last line holds what is left, cut to fit.
            const QString rest = full.mid(line.textStart());
            const bool cut = metrics.horizontalAdvance(rest) > width;
            lines.append(cut ? metrics.elidedText(rest, Qt::ElideRight, width) : rest);
            if (elided) {
                *elided = cut;
            }
            break;
        }
        lines.append(full.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    return lines;
}

bool FittedLabel::isElided() const {
    bool elided = false;
    linesFor(contentsRect().width(), &elided);
    return elided;
}

void FittedLabel::updateToolTip() {
    setToolTip(isElided() ? text() : QString());
}

QSize FittedLabel::sizeHint() const {
    const QFontMetrics metrics(font());
    const QMargins margins = contentsMargins();
    const int width = metrics.horizontalAdvance(text()) + margins.left() + margins.right() + 1;
    return {width, maxLines_ > 1 ? heightForWidth(width)
                                 : metrics.height() + margins.top() + margins.bottom()};
}

QSize FittedLabel::minimumSizeHint() const {
    const QFontMetrics metrics(font());
    const QMargins margins = contentsMargins();
    // Room for a letter and the ellipsis; the rest of the text gives way.
    return {metrics.horizontalAdvance(QStringLiteral("W…")) + margins.left() + margins.right(),
            metrics.height() + margins.top() + margins.bottom()};
}

int FittedLabel::heightForWidth(int width) const {
    const QFontMetrics metrics(font());
    const QMargins margins = contentsMargins();
    const qsizetype lines =
        std::max<qsizetype>(1, linesFor(width - margins.left() - margins.right()).size());
    return static_cast<int>(lines) * metrics.lineSpacing() - metrics.leading() + margins.top() +
           margins.bottom();
}

void FittedLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(
        palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, foregroundRole()));
    // Each line runs in the text's own direction, so that a right-to-left name shows its
    // ellipsis at its visual end.
    painter.setLayoutDirection(text().isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
    const QFontMetrics metrics(font());
    const QRect area = contentsRect();
    const QStringList lines = linesFor(area.width());
    const int blockHeight =
        static_cast<int>(lines.size()) * metrics.lineSpacing() - metrics.leading();
    int y = area.top();
    if (alignment() & Qt::AlignVCenter) {
        y += std::max(0, (area.height() - blockHeight) / 2);
    }
    for (const QString& line : lines) {
        painter.drawText(QRect(area.left(), y, area.width(), metrics.height()),
                         Qt::AlignLeft | Qt::AlignAbsolute | Qt::AlignVCenter | Qt::TextSingleLine,
                         line);
        y += metrics.lineSpacing();
    }
}

void FittedLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    updateToolTip();
    if (maxLines_ > 1) {
        // Not every layout asks for the height at a given width; the lines a width needs
        // become the label's minimum height instead, and the layout makes room for them.
        const int wanted = heightForWidth(width());
        if (minimumHeight() != wanted) {
            setMinimumHeight(wanted);
        }
    }
}

void FittedLabel::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        updateGeometry();
        updateToolTip();
    }
}

} // namespace nimbral
