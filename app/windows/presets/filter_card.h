#pragma once

#include <QWidget>

namespace nimbral {

class DashboardModel;

// Remaining life of the selected purifier's filters.
class FilterCard final : public QWidget {
    Q_OBJECT

public:
    explicit FilterCard(DashboardModel& model, QWidget* parent = nullptr);

private:
    DashboardModel& model_;
};

} // namespace nimbral
