#include "app/windows/common/focus_ring.h"

#include <QPainter>
#include <QPainterPath>
#include <QPalette>

namespace nimbral::frame_style {

void drawFocusRing(QPainter& painter, const QRectF& box, qreal radius, const QPalette& palette) {
    constexpr qreal kWidth = 2.0;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(palette.color(QPalette::WindowText), kWidth));
    // The pen's middle runs half its width inside the edge, so all of the ring shows.
    const qreal inset = kWidth / 2 + 0.5;
    QPainterPath ring;
    ring.addRoundedRect(box.adjusted(inset, inset, -inset, -inset), radius - inset / 2,
                        radius - inset / 2);
    painter.drawPath(ring);
    painter.restore();
}

} // namespace nimbral::frame_style
