/*
 * Controller entry points that pass schedule calls straight to schedules_; only addSchedule adds a
 * check, refusing a schedule whose deviceID is not the selected serial, or any schedule when
 * nothing is selected.
 */
#include "app/controller/controller.h"

namespace nimbral {

bool Controller::addSchedule(const WeeklySchedule& schedule) {
    const std::optional<QString> serial = currentSerial();
    if (!serial || schedule.deviceID != *serial) {
        return false;
    }
    return schedules_->add(schedule);
}

void Controller::toggleSchedule(const Uuid& id, bool enabled) {
    schedules_->toggle(id, enabled);
}

void Controller::removeSchedule(const Uuid& id) {
    schedules_->remove(id);
}

void Controller::startScheduleTimer() {
    schedules_->start();
}

void Controller::runSchedules() {
    schedules_->runDue();
}

} // namespace nimbral
