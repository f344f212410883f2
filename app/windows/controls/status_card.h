#pragma once

#include <QWidget>

namespace nimbral {

class DashboardModel;

// The selected purifier's power, mode and filter state at a glance.
class StatusCard final : public QWidget {
    Q_OBJECT

public:
    explicit StatusCard(DashboardModel& model, QWidget* parent = nullptr);

private:
    DashboardModel& model_;
};

} // namespace nimbral
