#include "app/controller.h"

namespace nimbral {

void Controller::showLogin() {}

void Controller::loginStep() {}

void Controller::restartLogin() {}

void Controller::cancelLogin() {}

void Controller::finishSignIn(const AccountReply&) {}

} // namespace nimbral
