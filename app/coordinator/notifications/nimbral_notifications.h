#pragma once

#include "app/coordinator/notifications/notification_server.h"
#include "core/alerts/air_alert_evaluator.h"
#include "core/alerts/air_alert_settings.h"
#include "core/calendar/calendar.h"

#include <functional>
#include <memory>

namespace nimbral {

class UserDefaults;
struct DeviceSnapshot;

// Turns the alert evaluator's decisions into desktop notifications. It keeps the user's
// alert settings and the time each alert was last sent in the user defaults, so that an
// alert is not repeated just because the app restarted; how long a reading has been high
// is kept in memory only. A click on one of its notifications runs `open`.
//
// Main thread only.
class NimbralNotifications {
public:
    // Reads the settings (the defaults when absent or unreadable) and the last-sent times
    // (none when unreadable) from `defaults`, which must outlive this object. Asks nothing
    // of the notification service.
    NimbralNotifications(UserDefaults& defaults, std::unique_ptr<NotificationServer> server,
                         Calendar calendar = Calendar());

    // Brings the main window forward; run when the user clicks one of our notifications.
    std::function<void()> open = [] {
    };

    // Judges one purifier's snapshot now and posts each alert that is due. When any is due,
    // the last-sent times are stored first, once.
    void evaluate(const DeviceSnapshot& snapshot);

    const AirAlertSettings& settings() const { return settings_; }
    void setSettings(const AirAlertSettings& settings) { settings_ = settings; }
    // Stores the current settings.
    void saveSettings();

    // Forgets every alert memory, stored and in memory, and closes the notifications this
    // run posted (the pairing was forgotten). The settings stay.
    void reset();

    // Whether notifications can be shown: calls `done` once, later, on the main thread.
    void requestPermission(std::function<void(bool granted)> done);

    NotificationServer& server() { return *server_; }

private:
    UserDefaults& defaults_;
    std::unique_ptr<NotificationServer> server_;
    Calendar calendar_;
    AirAlertEvaluator evaluator_;
    AirAlertSettings settings_;
};

} // namespace nimbral
