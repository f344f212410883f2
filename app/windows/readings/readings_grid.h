#pragma once

#include <QWidget>

namespace nimbral {

class DashboardModel;

// One tile per air reading of the selected purifier.
class ReadingsGrid final : public QWidget {
    Q_OBJECT

public:
    explicit ReadingsGrid(DashboardModel& model, QWidget* parent = nullptr);

private:
    DashboardModel& model_;
};

} // namespace nimbral
