#pragma once

#include <QWidget>

namespace nimbral {

class DashboardModel;

// The selected purifier's controls: power, Auto, fan speed and the more-controls section.
class ControlsCard final : public QWidget {
    Q_OBJECT

public:
    explicit ControlsCard(DashboardModel& model, QWidget* parent = nullptr);

    // The fan-speed slider's value, kept by the dashboard so that it can follow the
    // selection and the purifier's reports.
    void setSpeed(double speed);

signals:
    // The user moved the slider.
    void speedEdited(double speed);

private:
    DashboardModel& model_;
};

} // namespace nimbral
