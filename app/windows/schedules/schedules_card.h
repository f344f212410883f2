#pragma once

#include <QWidget>

namespace nimbral {

class DashboardModel;

// The weekly schedules, to enable, disable, remove or add.
class SchedulesCard final : public QWidget {
    Q_OBJECT

public:
    explicit SchedulesCard(DashboardModel& model, QWidget* parent = nullptr);

private:
    DashboardModel& model_;
};

} // namespace nimbral
