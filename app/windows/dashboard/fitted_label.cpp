#include "app/windows/dashboard/fitted_label.h"

#include "app/windows/common/shown_text.h"

#include <QEvent>
#include <QPainter>
#include <QTextDocument>
#include <QTextLayout>

#include <algorithm>
#include <utility>

namespace nimbral {

namespace {

constexpr QChar kEllipsis(0x2026);

} // namespace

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
    // A hidden label has no width of its own yet: its tooltip follows when it is shown.
    if (isVisible()) {
        updateToolTip();
    }
}

const FittedLabel::Fit& FittedLabel::fitAt(int width) const {
    const QString full = text();
    // The kept copy holds on to the characters it shares with the label's text, so the same
    // characters mean the same text, without comparing a long name character by character.
    if (full.constData() != keptText_.constData() || full.size() != keptText_.size()) {
        kept_ = {};
        keptText_ = full;
    }
    if (kept_[1] && kept_[1]->width == width) {
        std::swap(kept_[0], kept_[1]);
    }
    if (!kept_[0] || kept_[0]->width != width) {
        kept_[1] = std::move(kept_[0]);
        kept_[0] = KeptFit{width, layOut(full, width)};
    }
    return kept_[0]->fit;
}

FittedLabel::Fit FittedLabel::layOut(const QString& full, int width) const {
    Fit fit;
    if (full.isEmpty() || width <= 0) {
        return fit;
    }
    // Only what the lines can show is laid out (a character more for each, so that a line
    // that is full still overflows), and a text cut there always ends in an ellipsis.
    const QString shown =
        shown_text::lineStart(full, static_cast<qsizetype>(maxLines_) * (width + 1));
    const bool cutShort = shown.size() < full.size();
    const QFontMetrics metrics(font());
    QTextLayout layout(shown, font());
    QTextOption option;
    option.setWrapMode(maxLines_ > 1 ? QTextOption::WrapAtWordBoundaryOrAnywhere
                                     : QTextOption::NoWrap);
    option.setTextDirection(full.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
    layout.setTextOption(option);
    layout.beginLayout();
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) {
            break;
        }
        line.setLineWidth(width);
        if (fit.lines.size() + 1 == maxLines_) {
            // The last line holds what is left, cut to fit.
            const QString rest = shown.mid(line.textStart());
            if (cutShort) {
                fit.lines.append(metrics.elidedText(rest + kEllipsis, Qt::ElideRight, width));
                fit.elided = true;
            } else {
                fit.elided = metrics.horizontalAdvance(rest) > width;
                fit.lines.append(fit.elided ? metrics.elidedText(rest, Qt::ElideRight, width)
                                            : rest);
            }
            break;
        }
        fit.lines.append(shown.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    return fit;
}

bool FittedLabel::isElided() const {
    return fitAt(contentsRect().width()).elided;
}

QString FittedLabel::toolTipText() const {
    const QString line = shown_text::oneLine(text(), *this);
    // A tooltip that looks like markup is shown as rich text; a name is shown as written.
    return Qt::mightBeRichText(line) ? Qt::convertFromPlainText(line, Qt::WhiteSpaceNoWrap) : line;
}

void FittedLabel::updateToolTip() {
    setToolTip(isElided() ? toolTipText() : QString());
}

QSize FittedLabel::sizeHint() const {
    const QFontMetrics metrics(font());
    const QMargins margins = contentsMargins();
    // The width of the text on one line. A text longer than a line across the screens can
    // show is measured that far: it is wider than any window either way, on one line.
    const QString full = text();
    const QString measured = shown_text::lineStart(full, shown_text::widestLine(*this));
    const int width = metrics.horizontalAdvance(measured) + margins.left() + margins.right() + 1;
    return {width, maxLines_ > 1 && measured.size() == full.size()
                       ? heightForWidth(width)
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
        std::max<qsizetype>(1, fitAt(width - margins.left() - margins.right()).lines.size());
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
    const QStringList lines = fitAt(area.width()).lines;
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

void FittedLabel::showEvent(QShowEvent* event) {
    QLabel::showEvent(event);
    updateToolTip();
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
        kept_ = {};
        updateGeometry();
        updateToolTip();
    }
}

} // namespace nimbral
