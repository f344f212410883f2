/*
 * Binds the card to the dashboard model; the constructor keeps only that reference.
 */
#include "app/windows/presets/filter_card.h"

#include "app/coordinator/model/dashboard_model.h"

namespace nimbral {

FilterCard::FilterCard(DashboardModel& model, QWidget* parent) : QWidget(parent), model_(model) {}

} // namespace nimbral
