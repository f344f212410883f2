#pragma once

#include "app/windows/editors/oscillation_range.h"

#include <QWidget>

namespace nimbral {

// The oscillation editor's picture of the range: a faint full circle, the swept arc
// clockwise from the start angle to the end angle, and a radius to each. 0° points up and
// angles grow clockwise, as on the purifier's base. Purely a picture: it takes no input.
class OscillationDial final : public QWidget {
    Q_OBJECT

public:
    explicit OscillationDial(QWidget* parent = nullptr);

    void setRange(oscillation::Range range);
    oscillation::Range range() const { return range_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    oscillation::Range range_;
};

} // namespace nimbral
