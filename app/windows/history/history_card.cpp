#include "app/windows/history/history_card.h"

#include "app/coordinator/model/dashboard_model.h"

namespace nimbral {

HistoryCard::HistoryCard(DashboardModel& model, QWidget* parent) : QWidget(parent), model_(model) {}

} // namespace nimbral
