/*
 * Controller command handlers with no effect: a bridge request is always answered with
 * ControlError::appUnavailable, and send, the outcome handlers, connectClicked and refresh do
 * nothing.
 */
#include "app/controller.h"

namespace nimbral {

void Controller::handleBridgeRequest(const ControlRequest&,
                                     LocalBridgeServer::ReplyCallback reply) {
    reply(ControlReply::failure(ControlError::appUnavailable));
}

void Controller::send(const ControlRequest&) {}

void Controller::dashboardOutcome(std::optional<ControlError>, std::optional<QString>,
                                  const QString&) {}

void Controller::menuOutcome(std::optional<ControlError>, std::optional<QString>) {}

void Controller::connectClicked() {}

void Controller::refresh() {}

} // namespace nimbral
