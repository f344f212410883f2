#include "app/windows/schedules/schedules_card.h"

#include "app/coordinator/model/dashboard_model.h"

namespace nimbral {

SchedulesCard::SchedulesCard(DashboardModel& model, QWidget* parent)
    : QWidget(parent), model_(model) {}

} // namespace nimbral
