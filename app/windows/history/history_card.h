#pragma once

#include "app/windows/history/history_points.h"
#include "core/model/air_metric.h"

#include <QWidget>

#include <optional>

class QButtonGroup;
class QLabel;
class QPushButton;
class QStackedWidget;

namespace nimbral {

class DashboardModel;
class HistoryChart;

// The selected purifier's saved readings of one metric over a chosen range: a chart that the
// user inspects by pointing at it, or a notice while fewer than two readings are saved, with
// export and clear below. The charted metric, the range and the inspected time are this
// card's own state; everything else is read from the model on every rebuild.
class HistoryCard final : public QWidget {
    Q_OBJECT

public:
    explicit HistoryCard(DashboardModel& model, QWidget* parent = nullptr);

    AirMetric metric() const { return metric_; }
    int historyHours() const { return historyHours_; }
    std::optional<double> inspectedDate() const { return inspectedDate_; }

    void setMetric(AirMetric metric);
    void setHistoryHours(int hours); // clears the inspected time
    void setInspectedDate(std::optional<double> date);

    // Works out the window, the points and the inspected sample as of now and shows them.
    void rebuild();

    HistoryChart* chart() const { return chart_; }
    // The inspected sample of the last rebuild.
    const std::optional<ChartPoint>& inspected() const { return inspected_; }

signals:
    // The user asked to delete the local air history; the dashboard asks for confirmation.
    void clearHistoryRequested();

private:
    DashboardModel& model_;
    AirMetric metric_ = AirMetric::pm25;
    int historyHours_ = 24;
    std::optional<double> inspectedDate_;
    std::optional<ChartPoint> inspected_;

    QLabel* heading_;
    QLabel* unit_;
    QButtonGroup* ranges_;
    QStackedWidget* body_;
    QWidget* empty_;
    HistoryChart* chart_;
    QLabel* inspection_;
    QPushButton* export_;
    QPushButton* clear_;
    QLabel* stale_;
};

} // namespace nimbral
