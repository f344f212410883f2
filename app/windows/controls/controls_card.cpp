#include "app/windows/controls/controls_card.h"

#include "app/coordinator/model/dashboard_model.h"

namespace nimbral {

ControlsCard::ControlsCard(DashboardModel& model, QWidget* parent)
    : QWidget(parent), model_(model) {}

void ControlsCard::setSpeed(double) {}

} // namespace nimbral
