/*
 * persistHistory, clearHistory and exportHistory here have empty bodies and ignore their
 * arguments.
 */
#include "app/controller.h"

namespace nimbral {

void Controller::persistHistory(bool) {}

void Controller::clearHistory() {}

void Controller::exportHistory() {}

} // namespace nimbral
