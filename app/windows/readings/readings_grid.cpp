/*
 * Draws one clickable tile per air metric and lays the tiles out in a wrapping grid. ReadingsGrid
 * creates a tile for each entry of kAllAirMetrics and outlines the first one at start. A click
 * moves the outline to the clicked tile and emits metricChosen. On each snapshot change, rebuild
 * gives every tile its value at the current wall time, and a tile repaints only when its value
 * differs. The grid positions the tiles itself in place on every resize, without a layout, and
 * reports its height through heightForWidth so a parent layout can size it.
 */
#include "app/windows/readings/readings_grid.h"

#include "app/coordinator/model/dashboard_model.h"
#include "app/windows/common/frame_style.h"
#include "app/windows/common/card_texts.h"
#include "app/windows/readings/reading_format.h"
#include "core/util/clock.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace nimbral {
namespace {

// Gap between tiles, both across and down.
constexpr int kSpacing = 12;
// Every tile has this fixed height, whatever the grid's width.
constexpr int kTileHeight = 92;
// Inset of the tile's text from its left and right edges.
constexpr int kPadding = 12;

} // namespace

ReadingTile::ReadingTile(AirMetric metric, QWidget* parent)
    : QAbstractButton(parent), metric_(metric) {
    setObjectName(QStringLiteral("tile_") + rawValue(metric));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(card_texts::showHistory(title(metric)));
    setAccessibleDescription(card_texts::unavailable());
}

void ReadingTile::setReading(std::optional<double> value) {
    // The grid sets every tile on each purifier message; only a new reading is drawn again.
    if (value == value_) {
        return;
    }
    // The accessible description follows the value, so assistive technology gets six decimals and
    // the unit, or the unavailable text when there is none.
    value_ = value;
    setAccessibleDescription(value ? accessibleValue(metric_, *value) : card_texts::unavailable());
    update();
}

void ReadingTile::setOutlined(bool outlined) {
    if (outlined == outlined_) {
        return;
    }
    outlined_ = outlined;
    update();
}

QString ReadingTile::valueText() const {
    // With no value, the tile shows the noReading text in place of a number.
    return value_ ? formatValue(metric_, *value_) : card_texts::noReading();
}

QSize ReadingTile::sizeHint() const {
    return {ReadingsGrid::kMinimumTileWidth, kTileHeight};
}

void ReadingTile::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Inset by one pixel so the 2-point outline pen, which is centred on the path, stays inside
    // the widget.
    const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
    QPainterPath path;
    path.addRoundedRect(box, 10, 10);
    QColor fill = palette().color(QPalette::WindowText);
    // A pressed tile doubles the fill's opacity, from 0.05 to 0.10, as press feedback.
    fill.setAlphaF(isDown() ? 0.10f : 0.05f);
    painter.fillPath(path, fill);
    if (outlined_) {
        painter.setPen(QPen(frame_style::accent(), 2.0));
        painter.drawPath(path);
    }
    if (hasFocus()) {
        // The keyboard's place, drawn inside the edge in the text colour and dashed, so that
        // it is never taken for the accent outline of the charted reading.
        QPen ring(palette().color(QPalette::WindowText), 1.0, Qt::DashLine);
        painter.setPen(ring);
        QPainterPath inner;
        inner.addRoundedRect(box.adjusted(4, 4, -4, -4), 7, 7);
        painter.drawPath(inner);
    }

    // The three drawText calls below share this rect and differ only in vertical alignment: the
    // title at the top, the value centred, the unit at the bottom. The rect is inset 10 vertically
    // and 12 horizontally.
    const QRect text = rect().adjusted(kPadding, kPadding - 2, -kPadding, -kPadding + 2);
    const QFont small = frame_style::textFont(frame_style::TextStyle::callout);
    const QFont large = frame_style::textFont(frame_style::TextStyle::title, true);
    const QColor secondary = frame_style::secondary(*this);
    painter.setFont(small);
    painter.setPen(secondary);
    painter.drawText(text, Qt::AlignLeft | Qt::AlignTop, title(metric_));
    painter.setFont(large);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter, valueText());
    painter.setFont(small);
    painter.setPen(secondary);
    painter.drawText(text, Qt::AlignLeft | Qt::AlignBottom, unit(metric_));
}

ReadingsGrid::ReadingsGrid(DashboardModel& model, QWidget* parent)
    : QWidget(parent), model_(model) {
    setObjectName(QStringLiteral("readingsGrid"));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    for (AirMetric metric : kAllAirMetrics) {
        auto* tile = new ReadingTile(metric, this);
        tiles_.append(tile);
        // metric is captured by value, so each lambda keeps its own tile's metric.
        connect(tile, &QAbstractButton::clicked, this, [this, metric] {
            metric_ = metric;
            for (ReadingTile* each : tiles_) {
                each->setOutlined(each->metric() == metric_);
            }
            emit metricChosen(metric);
        });
    }
    // The first tile starts outlined without a click, so metricChosen is not emitted for it.
    tiles_.first()->setOutlined(true);
    connect(&model_, &DashboardModel::changed, this, [this](DashboardField field) {
        if (field == DashboardField::snapshot) {
            rebuild();
        }
    });
    rebuild();
}

void ReadingsGrid::rebuild() {
    const double now = wallNow();
    const std::optional<DeviceSnapshot>& snapshot = model_.snapshot();
    for (ReadingTile* tile : tiles_) {
        // Without a snapshot, every tile is cleared to none.
        tile->setReading(snapshot ? metricValue(tile->metric(), *snapshot, now) : std::nullopt);
    }
}

// Width 600 gives (600+12)/(140+12) = 4 columns; a width of 100 still gives 1.
int ReadingsGrid::columns(int width) const {
    // As many columns of at least the minimum width as fit, spacing included.
    return std::max(1, (width + kSpacing) / (kMinimumTileWidth + kSpacing));
}

int ReadingsGrid::heightForWidth(int width) const {
    const int count = static_cast<int>(tiles_.size());
    const int perRow = columns(width);
    // Ceiling division: 7 tiles at 4 per row give 2 rows, and so a height of 2*92 + 12 = 196.
    const int rows = (count + perRow - 1) / perRow;
    return rows * kTileHeight + (rows - 1) * kSpacing;
}

QSize ReadingsGrid::sizeHint() const {
    // Four minimum-width tiles across: 4*140 + 3*12 = 596.
    const int width = 4 * kMinimumTileWidth + 3 * kSpacing;
    return {width, heightForWidth(width)};
}

QSize ReadingsGrid::minimumSizeHint() const {
    return {kMinimumTileWidth, kTileHeight};
}

void ReadingsGrid::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    place();
}

void ReadingsGrid::place() {
    const int perRow = columns(width());
    // Spare width is shared among the tiles. At width 700 there are 4 columns, and each tile is
    // (700-36)/4 = 166 wide.
    const int tileWidth = (width() - (perRow - 1) * kSpacing) / perRow;
    for (int i = 0; i < tiles_.size(); ++i) {
        const int row = i / perRow;
        const int column = i % perRow;
        tiles_[i]->setGeometry(column * (tileWidth + kSpacing), row * (kTileHeight + kSpacing),
                               tileWidth, kTileHeight);
    }
    // When the height does not match what the width needs, updateGeometry makes the parent layout
    // query heightForWidth again. Checking first avoids a new request on every resize.
    if (height() != heightForWidth(width())) {
        updateGeometry();
    }
}

} // namespace nimbral
