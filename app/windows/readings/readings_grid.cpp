#include "app/windows/readings/readings_grid.h"

#include "app/coordinator/model/dashboard_model.h"

namespace nimbral {

ReadingsGrid::ReadingsGrid(DashboardModel& model, QWidget* parent)
    : QWidget(parent), model_(model) {}

} // namespace nimbral
