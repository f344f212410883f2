/*
 * Carries controls from the bridge, the dashboard and the tray menu to the device manager, and
 * turns the outcomes into the dashboard's busy flag, outcome and feedback line or the tray menu's
 * message. Bridge requests go to the manager as they are. Dashboard sends are pinned to the
 * selected serial and stay pending until their outcome returns. Tray sends go as given. The
 * callbacks hold a QPointer to the controller, so an answer that arrives after the controller is
 * gone does nothing; the bridge handler replies appUnavailable instead.
 */
#include "app/controller/controller.h"

#include "app/coordinator/devices/device_manager.h"
#include "app/windows/tray/status_menu.h"
#include "core/session/device_session.h"

namespace nimbral {
namespace {

// The command paths' sentences.
QString selectionChangedText() {
    return QStringLiteral("The selected purifier changed. Reopen the control and try again.");
}
QString waitingText() {
    return QStringLiteral("Waiting for purifier confirmation…");
}
QString confirmedText() {
    return QStringLiteral("Change confirmed by purifier.");
}
QString dashboardUnconfirmedText() {
    return QStringLiteral("Change not confirmed. Refresh before retrying.");
}
QString menuUnconfirmedText() {
    return QStringLiteral("Change not confirmed. Open Nimbral to check the connection.");
}

} // namespace

// The handler keeps only a guarded pointer, so a request that reaches the server after the
// controller was destroyed gets appUnavailable instead of reaching a dead object.
LocalBridgeServer::Handler Controller::bridgeHandler(QPointer<Controller> controller) {
    return [controller](ControlRequest request, LocalBridgeServer::ReplyCallback reply) {
        if (!controller) {
            reply(ControlReply::failure(ControlError::appUnavailable));
            return;
        }
        controller->handleBridgeRequest(request, std::move(reply));
    };
}

void Controller::handleBridgeRequest(const ControlRequest& request,
                                     LocalBridgeServer::ReplyCallback reply) {
    manager_.handle(request,
                    [reply = std::move(reply)](const ControlReply& answer) { reply(answer); });
}

// A send with nothing selected, or while an earlier send waits for its outcome, is dropped without
// feedback; busy is set below and cleared only in dashboardOutcome.
void Controller::send(const ControlRequest& request) {
    const std::optional<QString> serial = currentSerial();
    if (!serial || dashboard_.busy()) {
        return;
    }
    // A request that names a purifier other than the selection, such as one from a control opened
    // before the selection changed, is refused; a request with no deviceID is aimed at the
    // selection.
    if (request.deviceID && *request.deviceID != *serial) {
        dashboard_.feedback = selectionChangedText();
        return;
    }
    ControlRequest sent = request;
    sent.deviceID = *serial;
    dashboard_.commandOutcome = QStringLiteral("pending");
    dashboard_.busy = true;
    dashboard_.feedback = waitingText();
    QPointer<Controller> self(this);
    // The serial is captured at send time, so the outcome can tell whether the selection moved
    // while it waited.
    manager_.handleOutcome(sent, [self, serial = *serial](std::optional<ControlError> error,
                                                          const std::optional<QString>& message) {
        if (self) {
            self->dashboardOutcome(error, message, serial);
        }
    });
}

void Controller::dashboardOutcome(std::optional<ControlError> error, std::optional<QString> message,
                                  const QString& serial) {
    dashboard_.busy = false;
    dashboard_.commandOutcome = error ? QStringLiteral("failure") : QStringLiteral("success");
    // When the selection moved meanwhile, busy is still cleared and the outcome recorded, but no
    // sentence is shown, since it would describe another purifier.
    if (currentSerial() != serial) {
        dashboard_.feedback = std::nullopt;
    } else if (!error) {
        dashboard_.feedback = confirmedText();
    } else if (message) {
        dashboard_.feedback = *message;
    } else {
        dashboard_.feedback = dashboardUnconfirmedText();
    }
    render();
}

void Controller::menuOutcome(std::optional<ControlError> error, std::optional<QString> message) {
    if (!statusMenu_) {
        return;
    }
    // A success clears any earlier tray message; a failure shows the manager's message, or the
    // generic sentence when there is none.
    if (!error) {
        statusMenu_->message.reset();
    } else {
        statusMenu_->message = message.value_or(menuUnconfirmedText());
    }
}

void Controller::connectClicked() {
    const std::optional<QString> serial = currentSerial();
    const std::shared_ptr<DeviceSession> session = serial ? manager_.session(*serial) : nullptr;
    if (!session) {
        // Nothing selected, or a purifier found on the network that is not paired.
        showLogin();
        return;
    }
    // One button both connects and disconnects: a connected or connecting session is dropped;
    // otherwise the session is marked as wanting a connection, and reconcile lets the manager act
    // on that.
    if (session->snapshot().connected || session->connecting()) {
        session->disconnect();
    } else {
        session->setWantsConnection(true);
        manager_.reconcile();
    }
    render();
}

void Controller::refresh() {
    const std::optional<QString> serial = currentSerial();
    if (const auto session = serial ? manager_.session(*serial) : nullptr) {
        session->refresh();
    }
}

void Controller::installStatusMenu() {
    statusMenu_ = new StatusMenu(this);
    QPointer<Controller> self(this);
    statusMenu_->snapshots = [self] {
        return self ? sessionSnapshots(self->manager_.sessions()) : QList<DeviceSnapshot>();
    };
    statusMenu_->selected = [self] {
        return self ? self->currentSerial() : std::nullopt;
    };
    statusMenu_->select = [self](const QString& serial) {
        // A serial that is not listed is ignored, so picker_ stays a valid index into serials_.
        if (self && self->serials_.contains(serial)) {
            self->picker_ = self->serials_.indexOf(serial);
            self->selectionChanged();
        }
    };
    // Tray sends keep their own deviceID and skip both the dashboard's busy check and the
    // selection pin.
    statusMenu_->send = [self](const ControlRequest& request) {
        if (!self) {
            return;
        }
        self->manager_.handleOutcome(request, [self](std::optional<ControlError> error,
                                                     const std::optional<QString>& message) {
            if (self) {
                self->menuOutcome(error, message);
            }
        });
    };
    statusMenu_->open = [self] {
        if (self) {
            self->openWindow();
        }
    };
    statusMenu_->refresh = [self](const QString& serial) {
        if (!self) {
            return;
        }
        if (const auto session = self->manager_.session(serial)) {
            session->refresh();
        }
    };
    statusMenu_->quit = [self] {
        if (self) {
            self->quit();
        }
    };
}

} // namespace nimbral
