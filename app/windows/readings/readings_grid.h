#pragma once

#include "core/model/air_metric.h"

#include <QAbstractButton>
#include <QList>
#include <QWidget>

#include <optional>

namespace nimbral {

class DashboardModel;

// One air reading of the selected purifier as a button: title, value and unit, the value
// large. The tile of the charted reading is outlined in the accent colour.
class ReadingTile final : public QAbstractButton {
    Q_OBJECT

public:
    ReadingTile(AirMetric metric, QWidget* parent = nullptr);

    AirMetric metric() const { return metric_; }
    // The reading in display units, or none ("—").
    void setReading(std::optional<double> value);
    void setOutlined(bool outlined);
    bool outlined() const { return outlined_; }
    // The value line as drawn.
    QString valueText() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    AirMetric metric_;
    std::optional<double> value_;
    bool outlined_ = false;
};

// One tile per air reading of the selected purifier, in the readings' order, as many to a
// row as fit at 140 points each. Clicking a tile charts that reading in the history card.
class ReadingsGrid final : public QWidget {
    Q_OBJECT

public:
    static constexpr int kMinimumTileWidth = 140;

    explicit ReadingsGrid(DashboardModel& model, QWidget* parent = nullptr);

    AirMetric metric() const { return metric_; }
    const QList<ReadingTile*>& tiles() const { return tiles_; }
    // Reads the snapshot's values anew, at the current time.
    void rebuild();

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    // A tile was clicked: the history card charts this reading.
    void metricChosen(nimbral::AirMetric metric);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    int columns(int width) const;
    void place();

    DashboardModel& model_;
    AirMetric metric_ = AirMetric::pm25;
    QList<ReadingTile*> tiles_;
};

} // namespace nimbral
