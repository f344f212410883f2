#include "app/windows/history/history_chart.h"

#include <QChart>
#include <QDateTime>
#include <QDateTimeAxis>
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
    DotLayer(QChart* chart, QScatterSeries* series, QDateTimeAxis* x, QValueAxis* y)
        : QGraphicsItem(chart), chart_(chart), series_(series), x_(x), y_(y) {
        setZValue(10);
        setAcceptedMouseButtons(Qt::NoButton);
    }

    QRectF boundingRect() const override { return chart_->plotArea().adjusted(-4, -4, 4, 4); }

    void paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) override {
        const QRectF plot = chart_->plotArea();
        const double left = x_->min().toMSecsSinceEpoch();
        const double spanX = x_->max().toMSecsSinceEpoch() - left;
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
    QDateTimeAxis* x_;
    QValueAxis* y_;
};

QDateTime dateOf(double seconds) {
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(std::llround(seconds * 1000.0)));
}

} // namespace

HistoryChart::HistoryChart(QWidget* parent)
    : QChartView(parent), points_(new QScatterSeries(this)), rule_(new QLineSeries), dots_(nullptr),
      timeAxis_(new QDateTimeAxis), valueAxis_(new QValueAxis) {
    auto* chart = new QChart;
    chart->legend()->hide();
    chart->setBackgroundVisible(false);
    chart->setMargins(QMargins(0, 4, 4, 0));
    chart->setAnimationOptions(QChart::NoAnimation);

    points_->setMarkerShape(QScatterSeries::MarkerShapeCircle);
    points_->setMarkerSize(6.0);
    points_->setPen(Qt::NoPen);
    rule_->setName(QStringLiteral("Selected time"));
    QPen rulePen(QColor(0x80, 0x80, 0x80));
    rulePen.setWidthF(1.0);
    rule_->setPen(rulePen);

    // The points' series is not added to the chart: the dot layer draws it.
    chart->addSeries(rule_);
    chart->addAxis(timeAxis_, Qt::AlignBottom);
    chart->addAxis(valueAxis_, Qt::AlignLeft);
    rule_->attachAxis(timeAxis_);
    rule_->attachAxis(valueAxis_);
    auto* dots = new DotLayer(chart, points_, timeAxis_, valueAxis_);
    dots_ = dots;
    connect(chart, &QChart::plotAreaChanged, this, [dots] { dots->changed(); });
    timeAxis_->setTickCount(5);
    valueAxis_->setTickCount(5);
    valueAxis_->setLabelFormat(QStringLiteral("%g"));

    setChart(chart);
    setRenderHint(QPainter::Antialiasing);
    setRubberBand(QChartView::NoRubberBand);
    setMouseTracking(true);
    viewport()->setMouseTracking(true);
    setFixedHeight(kHeight);
    setFrameShape(QFrame::NoFrame);
    // The card's own background shows through the chart.
    setStyleSheet(QStringLiteral("background: transparent"));
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setAccent(QColor::fromRgbF(0.12f, 0.53f, 0.49f));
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
    if (scaled != shown_) {
        shown_ = scaled;
        points_->replace(shown_);
        ++refills_;
    }
    points_->setName(title);
    valueAxis_->setTitleText(unit);
    timeAxis_->setRange(dateOf(start), dateOf(end));
    // A span of an hour or a day reads in clock times, longer spans in days.
    timeAxis_->setFormat(end - start <= 86'400.0 ? QStringLiteral("HH:mm")
                                                 : QStringLiteral("d MMM"));

    // A flat series still gets some room above and below it.
    const double pad = high > low ? (high - low) * 0.08 : std::max(1.0, std::fabs(high) * 0.1);
    double bottom = low - pad;
    if (low >= 0.0 && bottom < 0.0) {
        bottom = 0.0; // readings are never negative; the axis need not be either
    }
    valueAxis_->setRange(bottom, high + pad);
    valueAxis_->applyNiceNumbers(); // round tick labels rather than 2.72001
    static_cast<DotLayer*>(dots_)->changed();
    placeRule();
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
