#include "app/controller.h"

namespace nimbral {

void Controller::savePreset(const QString&) {}

void Controller::deletePreset(const Uuid&) {}

void Controller::applyPreset(const ControlPreset&) {}

bool Controller::addSchedule(const WeeklySchedule&) {
    return false;
}

void Controller::toggleSchedule(const Uuid&, bool) {}

void Controller::removeSchedule(const Uuid&) {}

void Controller::storePresets(const QList<ControlPreset>&) {}

bool Controller::storeSchedules(const QList<WeeklySchedule>&) {
    return false;
}

void Controller::runSchedules() {}

void Controller::scheduleOutcome(std::optional<ControlError>, const Uuid&) {}

} // namespace nimbral
