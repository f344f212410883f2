/*
 * Paints the oscillation range as a dial. Every angle is first reduced into 0 to 359, then
 * converted from screen clockwise-from-top into QPainter's counter-clockwise-from-3-o'clock, and
 * drawn as a faint ring, a thick teal arc and one or two radii. setRange stores the range, renews
 * the accessible name through oscillation::dialDescription and schedules a repaint. paintEvent
 * reads only range_, the palette and the widget's size.
 */
#include "app/windows/editors/oscillation_dial.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace nimbral {

namespace {

constexpr int kHeight = 170;
constexpr double kInset = 12.0;
const QColor kTeal = QColor(0x30, 0xB0, 0xC7);

// Degrees clockwise from the top; any 64-bit value is reduced to one turn first so that the
// trigonometry sees a small, exact number.
double turnFraction(std::int64_t degrees) {
    // The remainder keeps the sign of degrees, so -30 gives -30 here and 330 after the correction
    // below.
    std::int64_t reduced = degrees % 360;
    if (reduced < 0) {
        reduced += 360;
    }
    return static_cast<double>(reduced);
}

QPointF pointAt(QPointF centre, double radius, double degrees) {
    // Subtracting 90 turns 0 to the top, and since screen y grows downward a larger angle moves
    // clockwise; for example, 90 gives theta 0, a point to the right of the centre.
    const double theta = (degrees - 90.0) * M_PI / 180.0;
    return centre + QPointF(radius * std::cos(theta), radius * std::sin(theta));
}

} // namespace

OscillationDial::OscillationDial(QWidget* parent) : QWidget(parent) {
    setFixedHeight(kHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(oscillation::dialDescription(range_));
}

void OscillationDial::setRange(oscillation::Range range) {
    // An equal range skips both the accessible-name write and the repaint.
    if (range == range_) {
        return;
    }
    range_ = range;
    setAccessibleName(oscillation::dialDescription(range_));
    update();
}

QSize OscillationDial::sizeHint() const {
    return QSize(kHeight, kHeight);
}

void OscillationDial::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF area = rect();
    const QPointF centre = area.center();
    const double radius = std::min(area.width(), area.height()) / 2.0 - kInset;
    // A widget 24 pixels or less in its smaller dimension leaves no room inside the inset, so
    // nothing at all is drawn.
    if (radius <= 0) {
        return;
    }

    QColor faint = palette().color(QPalette::WindowText);
    faint.setAlphaF(0.25f);
    p.setPen(QPen(faint, 2.0));
    p.drawEllipse(centre, radius, radius);

    const double low = turnFraction(range_.low);
    const double high = turnFraction(range_.high);
    // Clockwise on screen from low to high; QPainter counts counter-clockwise from 3 o'clock.
    double span = high - low;
    // A range that wraps through 0° gives a negative difference: low 300 and high 60 give -240, so
    // span becomes 120.
    if (span < 0) {
        span += 360.0;
    }
    const QRectF circle(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius);
    // Equal reduced angles, such as 5 and 365, give span 0, so there is no arc and, below, only a
    // single radius.
    if (span > 0) {
        p.setPen(QPen(kTeal, 12.0, Qt::SolidLine, Qt::RoundCap));
        QPainterPath arc;
        arc.arcMoveTo(circle, 90.0 - low);
        // The negative sweep length makes QPainter draw clockwise from the start angle.
        arc.arcTo(circle, 90.0 - low, -span);
        p.drawPath(arc);
    }
    p.setPen(QPen(kTeal, 2.0, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(centre, pointAt(centre, radius, low));
    if (high != low) {
        p.drawLine(centre, pointAt(centre, radius, high));
    }
}

} // namespace nimbral
