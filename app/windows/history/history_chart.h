#pragma once

#include <QChartView>
#include <QColor>
#include <QList>
#include <QPointF>
#include <QString>

#include <optional>
#include <utility>
#include <vector>

class QCategoryAxis;
class QGraphicsItem;
class QLineSeries;
class QScatterSeries;
class QValueAxis;

namespace nimbral {

// The history card's chart: one reading's saved points over a fixed time window, drawn as
// separate dots so that a gap in the history stays visible, with an optional vertical rule at
// the inspected sample. It keeps no state of its own beyond what it draws: the card owns the
// inspected time and hears about the pointer through the two signals.
//
// Pointer: with mouse tracking, a move, a press or a drag reports the date under the pointer
// (seconds since 1970), or nothing when the pointer is outside the plot area's time span;
// before the chart has laid out a plot area nothing is reported. Leaving the chart reports
// pointerLeft. There is no zoom or scroll.
class HistoryChart : public QChartView {
    Q_OBJECT
public:
    static constexpr int kHeight = 200;

    explicit HistoryChart(QWidget* parent = nullptr);

    // The points as (seconds since 1970, reading), oldest first; the x axis runs exactly from
    // `start` to `end` and the y axis is titled with the unit. The series is refilled only
    // when the points differ from the ones shown, and a window of the same length that moved
    // by less than a pixel of the plot leaves the axes as they are.
    void setPoints(const QList<QPointF>& points, double start, double end, const QString& title,
                   const QString& unit);
    // The rule at the inspected sample's date, or none.
    void setRule(std::optional<double> date);
    void setAccent(const QColor& accent);
    // The times the time axis marks, as (seconds since 1970); see timeTicks.
    const std::vector<double>& tickTimes() const { return tickTimes_; }

    // The points shown, as (milliseconds since 1970, reading). The series holds them but is
    // not drawn by Qt Charts, which would make one graphics item per point (about 0.4 s for
    // a full history); the chart paints them itself in one pass.
    QScatterSeries* pointSeries() const { return points_; }
    QLineSeries* ruleSeries() const { return rule_; }
    // The time axis counts milliseconds since 1970; its labels stand at round local times.
    QCategoryAxis* timeAxis() const { return timeAxis_; }
    QValueAxis* valueAxis() const { return valueAxis_; }
    // How often the point series was refilled; lets tests see that an unchanged rebuild
    // leaves it alone.
    int refills() const { return refills_; }

signals:
    void pointerMoved(std::optional<double> date);
    void pointerLeft();

protected:
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void track(const QPointF& viewPosition);
    void placeRule();
    void placeTicks(double start, double end);
    // Axis text, grid and rule in the colours of the view's palette.
    void applyPalette();

    QScatterSeries* points_;
    QLineSeries* rule_;
    QGraphicsItem* dots_;
    QCategoryAxis* timeAxis_;
    QValueAxis* valueAxis_;
    QList<QPointF> shown_; // x in milliseconds, as the date axis counts
    std::optional<double> ruleDate_;
    // The time span the axis shows, and the value span asked of it before rounding.
    double shownStart_ = 0.0;
    double shownEnd_ = 0.0;
    std::optional<std::pair<double, double>> valueSpan_;
    int refills_ = 0;
    std::vector<double> tickTimes_;
};

} // namespace nimbral
