/*
 * Paints a tile button itself: a rounded card filled faintly with the text colour, or with the
 * accent while highlighted, deeper while pressed, with a focus ring when focused; then the symbol,
 * a semibold title and a faded caption stacked and centred. The setters repaint only when a value
 * really changes.
 */
#include "app/windows/controls/control_tile.h"

#include "app/windows/common/focus_ring.h"
#include "app/windows/common/frame_style.h"

#include <QPainter>
#include <QPainterPath>

namespace nimbral {

using namespace frame_style;

ControlTile::ControlTile(Symbol symbol, const QString& title, QWidget* parent)
    : QAbstractButton(parent), symbol_(symbol) {
    setText(title);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(title);
}

void ControlTile::setCaption(const QString& caption) {
    // An equal caption neither repaints nor touches the accessible description.
    if (caption == caption_) {
        return;
    }
    caption_ = caption;
    setAccessibleDescription(caption);
    update();
}

void ControlTile::setHighlighted(bool highlighted) {
    if (highlighted == highlighted_) {
        return;
    }
    highlighted_ = highlighted;
    update();
}

QSize ControlTile::sizeHint() const {
    return QSize(140, 92);
}

void ControlTile::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor fill;
    if (highlighted_) {
        // 15% accent while highlighted; otherwise the window text colour at 6%.
        fill = accent();
        fill.setAlphaF(0.15f);
    } else {
        fill = palette().color(QPalette::WindowText);
        fill.setAlphaF(0.06f);
    }
    if (isDown()) {
        // Pressing adds 0.08 alpha: 0.06 becomes 0.14.
        fill.setAlphaF(fill.alphaF() + 0.08f);
    }
    QPainterPath card;
    // The half-pixel inset keeps the antialiased edge inside the widget.
    card.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    p.fillPath(card, fill);
    if (hasFocus()) {
        drawFocusRing(p, rect(), 12, palette());
    }

    QColor text = palette().color(QPalette::WindowText);
    if (!isEnabled()) {
        // Disabled, the title and, unless highlighted, the symbol fade to 45%.
        text.setAlphaF(0.45f);
    }
    const QColor symbolColor = highlighted_ ? accent() : text;
    const int symbolSize = 24;
    const QPixmap symbol = symbolPixmap(symbol_, symbolSize, symbolColor, devicePixelRatioF());
    const QFont titleFont = textFont(TextStyle::body, true);
    const QFont captionFont = textFont(TextStyle::caption);
    const int titleHeight = QFontMetrics(titleFont).height();
    const int captionHeight = QFontMetrics(captionFont).height();
    // The stack is centred as a whole: height 92 with a 17-pixel title and 14-pixel caption gives
    // total 61, so y starts at 15.
    const int total = symbolSize + 6 + titleHeight + captionHeight;
    int y = (height() - total) / 2;
    p.drawPixmap((width() - symbolSize) / 2, y, symbol);
    y += symbolSize + 6;
    p.setPen(text);
    p.setFont(titleFont);
    p.drawText(QRect(0, y, width(), titleHeight), Qt::AlignHCenter | Qt::AlignVCenter,
               this->text());
    y += titleHeight;
    QColor faded = text;
    // The caption takes 62% of the text's alpha: 1.0 becomes 0.62, and 0.45 when disabled becomes
    // about 0.28.
    faded.setAlphaF(faded.alphaF() * 0.62f);
    p.setPen(faded);
    p.setFont(captionFont);
    p.drawText(QRect(0, y, width(), captionHeight), Qt::AlignHCenter | Qt::AlignVCenter, caption_);
}

} // namespace nimbral
