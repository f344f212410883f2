#include "app/controller.h"

namespace nimbral {

void Controller::saveAlerts(const AirAlertSettings&) {}

void Controller::checkForUpdates() {}

void Controller::setAutomaticUpdates(bool) {}

void Controller::showSettings() {}

void Controller::setConnectionPreference(ConnectionPreference) {}

void Controller::showSystemControls() {}

void Controller::copyMCP() {}

void Controller::showPrivacy() {}

void Controller::forgetDevices() {}

void Controller::setLoginItem(bool) {}

} // namespace nimbral
