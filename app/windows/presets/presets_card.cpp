#include "app/windows/presets/presets_card.h"

#include "app/coordinator/model/dashboard_model.h"

namespace nimbral {

PresetsCard::PresetsCard(DashboardModel& model, QWidget* parent) : QWidget(parent), model_(model) {}

} // namespace nimbral
