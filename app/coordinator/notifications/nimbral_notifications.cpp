/*
 * Bridges the alert evaluator to a notification server. Each snapshot is evaluated against the
 * current settings and the wall-clock time, and each alert returned is posted. Last-sent times go
 * to the user defaults before posting, and reset() clears the evaluator, the stored times and this
 * run's open notifications together.
 */
#include "app/coordinator/notifications/nimbral_notifications.h"

#include "app/coordinator/settings/user_defaults.h"
#include "core/model/device_snapshot.h"
#include "core/util/clock.h"

namespace nimbral {

NimbralNotifications::NimbralNotifications(UserDefaults& defaults,
                                           std::unique_ptr<NotificationServer> server,
                                           Calendar calendar)
    : defaults_(defaults), server_(std::move(server)), calendar_(std::move(calendar)),
      settings_(defaults.airAlertSettings().value_or(AirAlertSettings())) {
    evaluator_.setLastSent(defaults_.airAlertLastSent());
    // The server belongs to this object, so it cannot call back after it is gone.
    server_->onActivated = [this] {
        // `open` is copied before the call, so reassigning it from inside the callback cannot
        // destroy the function while it is still running.
        const auto run = open;
        if (run) {
            run();
        }
    };
}

void NimbralNotifications::evaluate(const DeviceSnapshot& snapshot) {
    const QList<AirAlert> alerts = evaluator_.evaluate(snapshot, settings_, wallNow(), calendar_);
    if (alerts.isEmpty()) {
        return;
    }
    defaults_.setAirAlertLastSent(evaluator_.lastSent());
    for (const AirAlert& alert : alerts) {
        server_->post(alert.title, alert.body);
    }
}

void NimbralNotifications::saveSettings() {
    defaults_.setAirAlertSettings(settings_);
}

void NimbralNotifications::reset() {
    evaluator_ = AirAlertEvaluator();
    defaults_.removeAirAlertLastSent();
    server_->closePosted();
}

void NimbralNotifications::requestPermission(std::function<void(bool granted)> done) {
    server_->probe(std::move(done));
}

} // namespace nimbral
