#include "app/windows/history/history_chart.h"

#include "app/windows/history/time_ticks.h"

#include <QCategoryAxis>
#include <QChart>
#include <QDateTime>
#include <QGraphicsItem>
#include <QLineSeries>
#include <QMouseEvent>
#include <QPainter>
#include <QPen>
#include <QScatterSeries>
#include <QValueAxis>

#include <algorithm>
#include <cmath>

namespace nimbral {
namespace {

// The points of the series as dots over the plot area, painted in one pass.
class DotLayer final : public QGraphicsItem {
public:
    DotLayer(QChart* chart, QScatterSeries* series, QValueAxis* x, QValueAxis* y)
        : QGraphicsItem(chart), chart_(chart), series_(series), x_(x), y_(y) {
        setZValue(10);
        setAcceptedMouseButtons(Qt::NoButton);
    }

    QRectF boundingRect() const override { return chart_->plotArea().adjusted(-4, -4, 4, 4); }

    void paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) override {
        const QRectF plot = chart_->plotArea();
        const double left = x_->min();
        const double spanX = x_->max() - left;
        const double spanY = y_->max() - y_->min();
        if (plot.isEmpty() || spanX <= 0.0 || spanY <= 0.0) {
            return;
        }
        const double radius = series_->markerSize() / 2.0;
        painter->setClipRect(plot.adjusted(-radius, -radius, radius, radius));
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(Qt::NoPen);
        painter->setBrush(series_->color());
        const QList<QPointF> points = series_->points();
        for (const QPointF& point : points) {
            const QPointF at(plot.left() + (point.x() - left) / spanX * plot.width(),
                             plot.bottom() - (point.y() - y_->min()) / spanY * plot.height());
            painter->drawEllipse(at, radius, radius);
        }
    }

    void changed() {
        prepareGeometryChange();
        update();
    }

private:
    QChart* chart_;
    QScatterSeries* series_;
    QValueAxis* x_;
    QValueAxis* y_;
};

// Text on the chart is the palette's text colour, faded as secondary text is but less, so
// that it keeps at least 4.5:1 against the card in light and dark schemes; lines are fainter.
QColor faded(const QPalette& palette, float alpha) {
    QColor color = palette.color(QPalette::WindowText);
    color.setAlphaF(alpha);
    return color;
}

} // namespace

HistoryChart::HistoryChart(QWidget* parent)
    : QChartView(parent), points_(new QScatterSeries(this)), rule_(new QLineSeries), dots_(nullptr),
      timeAxis_(new QCategoryAxis), valueAxis_(new QValueAxis) {
    auto* chart = new QChart;
    chart->legend()->hide();
    chart->setBackgroundVisible(false);
    chart->setMargins(QMargins(0, 4, 4, 0));
    chart->setAnimationOptions(QChart::NoAnimation);

    points_->setMarkerShape(QScatterSeries::MarkerShapeCircle);
    points_->setMarkerSize(6.0);
    points_->setPen(Qt::NoPen);
    rule_->setName(QStringLiteral("Selected time"));

    // The points' series is not added to the chart: the dot layer draws it.
    chart->addSeries(rule_);
    chart->addAxis(timeAxis_, Qt::AlignBottom);
    chart->addAxis(valueAxis_, Qt::AlignLeft);
    rule_->attachAxis(timeAxis_);
    rule_->attachAxis(valueAxis_);
    auto* dots = new DotLayer(chart, points_, timeAxis_, valueAxis_);
    dots_ = dots;
    connect(chart, &QChart::plotAreaChanged, this, [dots] { dots->changed(); });
    // The time axis shows only the marks placed at round times, not evenly spaced ones.
    timeAxis_->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    timeAxis_->setTruncateLabels(false);
    valueAxis_->setTickCount(5);
    valueAxis_->setLabelFormat(QStringLiteral("%g"));

    setChart(chart);
    setRenderHint(QPainter::Antialiasing);
    setRubberBand(QChartView::NoRubberBand);
    setMouseTracking(true);
    viewport()->setMouseTracking(true);
    setFixedHeight(kHeight);
    setFrameShape(QFrame::NoFrame);
    // Only the pointer inspects the chart, so it is no Tab stop; the card's inspection line
    // and the range buttons carry what the keyboard can do.
    setFocusPolicy(Qt::NoFocus);
    // The card's own background shows through the chart. (No style sheet: a styled widget
    // stops following its parent's palette.)
    setBackgroundBrush(Qt::NoBrush);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setAccent(QColor::fromRgbF(0.12f, 0.53f, 0.49f));
    applyPalette();
}

void HistoryChart::applyPalette() {
    const QPalette& colors = palette();
    const QColor text = faded(colors, 0.75f);
    const QPen grid(faded(colors, 0.12f), 1.0);
    const QPen line(faded(colors, 0.3f), 1.0);
    for (QAbstractAxis* axis :
         {static_cast<QAbstractAxis*>(timeAxis_), static_cast<QAbstractAxis*>(valueAxis_)}) {
        axis->setLabelsBrush(text);
        axis->setTitleBrush(text);
        axis->setGridLinePen(grid);
        axis->setLinePen(line);
        axis->setShadesVisible(false);
    }
    QPen rulePen(faded(colors, 0.5f));
    rulePen.setWidthF(1.0);
    rule_->setPen(rulePen);
}

void HistoryChart::changeEvent(QEvent* event) {
    QChartView::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        applyPalette();
    }
}

void HistoryChart::setAccent(const QColor& accent) {
    points_->setColor(accent);
    points_->setBorderColor(accent);
    if (dots_) {
        dots_->update();
    }
}

void HistoryChart::setPoints(const QList<QPointF>& points, double start, double end,
                             const QString& title, const QString& unit) {
    QList<QPointF> scaled;
    scaled.reserve(points.size());
    double low = 0.0;
    double high = 0.0;
    for (qsizetype i = 0; i < points.size(); ++i) {
        const QPointF& p = points[i];
        scaled.append(QPointF(p.x() * 1000.0, p.y()));
        low = i == 0 ? p.y() : std::min(low, p.y());
        high = i == 0 ? p.y() : std::max(high, p.y());
    }
    bool changed = false;
    if (scaled != shown_) {
        shown_ = scaled;
        points_->replace(shown_);
        ++refills_;
        changed = true;
    }
    points_->setName(title);
    valueAxis_->setTitleText(unit);

    // The window follows the clock on every rebuild, that is on every purifier message, while
    // a day spans the plot at about two minutes a pixel. The axes are laid out again (their
    // labels made anew) only once the window has moved by a pixel or changed length.
    const double width = chart()->plotArea().width();
    const bool sameLength = std::fabs((shownEnd_ - shownStart_) - (end - start)) < 0.001;
    if (!sameLength || width <= 0.0 || std::fabs(end - shownEnd_) * width >= end - start) {
        shownStart_ = start;
        shownEnd_ = end;
        placeTicks(start, end);
        changed = true;
    }

    // A flat series still gets some room above and below it.
    const double pad = high > low ? (high - low) * 0.08 : std::max(1.0, std::fabs(high) * 0.1);
    double bottom = low - pad;
    if (low >= 0.0 && bottom < 0.0) {
        bottom = 0.0; // readings are never negative; the axis need not be either
    }
    if (std::pair(bottom, high + pad) != valueSpan_) {
        valueSpan_ = std::pair(bottom, high + pad);
        valueAxis_->setRange(bottom, high + pad);
        valueAxis_->applyNiceNumbers(); // round tick labels rather than 2.72001
        changed = true;
    }
    if (changed) {
        static_cast<DotLayer*>(dots_)->changed();
        placeRule();
    }
}

void HistoryChart::placeTicks(double start, double end) {
    // The marks move only when the window passes a round time; labels are made only then.
    const std::vector<double> times = nimbral::tickTimes(start, end);
    if (times != tickTimes_) {
        tickTimes_ = times;
        for (const QString& label : timeAxis_->categoriesLabels()) {
            timeAxis_->remove(label);
        }
        for (const TimeTick& tick : timeTicks(start, end)) {
            timeAxis_->append(tick.label, tick.at * 1000.0);
        }
    }
    timeAxis_->setStartValue(start * 1000.0);
    timeAxis_->setRange(start * 1000.0, end * 1000.0);
}

void HistoryChart::setRule(std::optional<double> date) {
    ruleDate_ = date;
    placeRule();
}

void HistoryChart::placeRule() {
    if (!ruleDate_) {
        if (rule_->count() > 0) {
            rule_->clear();
        }
        return;
    }
    const double x = *ruleDate_ * 1000.0;
    rule_->replace({QPointF(x, valueAxis_->min()), QPointF(x, valueAxis_->max())});
}

void HistoryChart::track(const QPointF& viewPosition) {
    QChart* chart = this->chart();
    const QRectF plot = chart->plotArea();
    if (plot.isEmpty()) {
        return;
    }
    const QPointF at = chart->mapFromScene(mapToScene(viewPosition.toPoint()));
    if (at.x() < plot.left() || at.x() > plot.right()) {
        emit pointerMoved(std::nullopt);
        return;
    }
    const QPointF value = chart->mapToValue(at, rule_);
    emit pointerMoved(value.x() / 1000.0);
}

void HistoryChart::mouseMoveEvent(QMouseEvent* event) {
    track(event->position());
    event->accept();
}

void HistoryChart::mousePressEvent(QMouseEvent* event) {
    track(event->position());
    event->accept();
}

void HistoryChart::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
}

void HistoryChart::leaveEvent(QEvent* event) {
    emit pointerLeft();
    QChartView::leaveEvent(event);
}

void HistoryChart::wheelEvent(QWheelEvent* event) {
    event->ignore(); // no zoom: the card's scroll area scrolls instead
}

} // namespace nimbral
