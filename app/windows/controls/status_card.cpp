#include "app/windows/controls/status_card.h"

#include "app/coordinator/model/dashboard_model.h"

namespace nimbral {

StatusCard::StatusCard(DashboardModel& model, QWidget* parent) : QWidget(parent), model_(model) {}

} // namespace nimbral
