#pragma once

#include "app/coordinator/devices/device_manager.h"
#include "app/coordinator/history/history_recorder.h"
#include "app/coordinator/model/dashboard_model.h"
#include "app/coordinator/notifications/nimbral_notifications.h"
#include "app/coordinator/notifications/notification_server.h"
#include "app/coordinator/pairing/pairing_store.h"
#include "app/coordinator/schedules/schedule_runner.h"
#include "app/coordinator/settings/user_defaults.h"
#include "app/coordinator/updates/nimbral_updates.h"
#include "auth/account_reply.h"
#include "auth/account_settings.h"
#include "core/alerts/air_alert_settings.h"
#include "core/model/connection_preference.h"
#include "core/model/control_error.h"
#include "core/model/control_reply.h"
#include "core/model/control_request.h"
#include "core/model/paired_device.h"
#include "core/schedules/weekly_schedule.h"
#include "core/util/task_scheduler.h"
#include "core/util/uuid.h"
#include "ipc/local_bridge_server.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QThreadPool>
#include <QTimer>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

class QMainWindow;
class QMessageBox;
class QWidget;

namespace nimbral {

class AlertWatch;
class ApplicationService;
class AuthBridge;
class PanelReloads;
class PresetRunner;
class SignInFlow;
class SignInSheet;
class StatusMenu;

// The app's face, alive for the whole process: it makes the app-side objects (device manager,
// sign-in flow, preset and schedule runners, history recorder, alert watch, panel reloads) and
// wires them together, builds the main window around the dashboard, and answers the bridge and
// the window's actions, each by handing it to the object whose job it is. Its operations are
// spread over controller*.cpp by concern. Main thread only.
class Controller final : public QObject {
    Q_OBJECT

public:
    // Where the controller keeps its files and finds its peers. The defaults are the user's
    // own; tests point them into their scratch folder.
    struct Options {
        // The bridge socket; none for the default location.
        std::optional<QString> socketPath;
        // The folder of the companion programs; none for the running program's own.
        std::optional<QString> programFolder;
        // The folder of the schedules and history files; empty for $XDG_DATA_HOME/Nimbral.
        QString dataDirectory;
        // The user defaults' file; empty for the application's settings.
        QString settingsFile;
        // What the device manager runs on; empty for the system's services.
        std::function<DeviceManager::Services()> deviceServices;
        // The notification service; empty for the desktop's, over D-Bus.
        std::function<std::unique_ptr<NotificationServer>()> notificationServer;
        // Where the pairing is kept; empty for the keyring.
        std::function<std::unique_ptr<PairingStore>()> pairingStore;
        // The account service the sign-in talks to.
        AccountSettings account;
        // What runs the 15-second schedule timer; none for the event loop's scheduler.
        std::optional<std::reference_wrapper<TaskScheduler>> scheduler;
    };

    explicit Controller(Options options = {}, QObject* parent = nullptr);
    ~Controller() override;
    Controller(const Controller&) = delete;
    Controller& operator=(const Controller&) = delete;

    // ---- Entry, start-up and stop (controller.cpp)

    // The main window around the dashboard, not yet shown; start() begins with it. A second
    // call does nothing.
    void buildWindow();
    // The start-up: window, dashboard, menu, bridge, device manager, schedule timer, tray,
    // first render, window shown, pairing read. False when the launch was refused (the
    // bridge could not start); the refusal alert has then run and nothing else started.
    bool start();
    // Stops everything that start() started, in a fixed order; harmless when nothing ran.
    void stop();
    // Brings the main window forward (the desktop's Activate, a launcher click on the
    // running app). `platformData` may carry the activation token of the desktop.
    void reopen(const QVariantMap& platformData = {});
    // Menu actions.
    void openWindow();
    void quit();
    void checkUpdates();
    // Reads the stored presets and schedules, starts the history file's read and installs the
    // model's closures.
    void configureDashboard();
    // The outcome of the launch's keyring read: the pairing, or the error's sentence.
    void pairingLoaded(const PairingLoad& result);
    // Tells the quick controls host to reload the controls of each kind.
    void reloadControls(const QStringList& kinds);
    // The alert of a refused launch, built but not shown.
    static std::unique_ptr<QMessageBox> refusalAlert(bool anotherCopyRunning);
    // Shows the refusal alert modally and logs its message.
    void refuseLaunch(bool anotherCopyRunning);
    // Deletes the temporary files that writes of a killed earlier run left beside the
    // history and schedule files.
    void removeStaleTemporaries();

    // ---- Selection, update and render (controller_render.cpp)

    void update();
    // An update on the next turn of the event loop: a burst of change notices (every session
    // of a large pairing disconnecting at once) costs one render.
    void scheduleUpdate();
    void render();
    void selectionChanged();
    void select(const QString& serial);
    std::optional<QString> currentSerial() const;
    bool selectedConnected() const;
    // The current snapshot of every session, in the sessions' order.
    static QList<DeviceSnapshot>
    sessionSnapshots(const std::map<QString, std::shared_ptr<DeviceSession>>& sessions);

    // ---- Command paths (controller_commands.cpp)

    void handleBridgeRequest(const ControlRequest& request, LocalBridgeServer::ReplyCallback reply);
    // The bridge server's handler: the controller's, or appUnavailable once it is gone.
    static LocalBridgeServer::Handler bridgeHandler(QPointer<Controller> controller);
    void send(const ControlRequest& request);
    void dashboardOutcome(std::optional<ControlError> error, std::optional<QString> message,
                          const QString& serial);
    void menuOutcome(std::optional<ControlError> error, std::optional<QString> message);
    void connectClicked();
    void refresh();
    // Creates the tray menu and installs its closures.
    void installStatusMenu();

    // ---- Schedules (controller_schedules.cpp)

    // A schedule of the selected purifier; false when it was not stored.
    bool addSchedule(const WeeklySchedule& schedule);
    void toggleSchedule(const Uuid& id, bool enabled);
    void removeSchedule(const Uuid& id);
    // Runs the schedules that are due now.
    void runSchedules();
    // Starts the repeating schedule timer; its first tick comes one interval from now.
    void startScheduleTimer();

    // ---- History persistence and export (controller_history.cpp)

    void clearHistory();
    void exportHistory();

    // ---- Settings actions (controller_settings.cpp)

    void saveAlerts(const AirAlertSettings& settings);
    // Checks for a newer release and tells the outcome in an alert over `origin` (the
    // window the check was asked from) when it is still shown, else over the main window.
    void checkForUpdates(QWidget* origin = nullptr);
    void setAutomaticUpdates(bool enabled);
    void showSettings();
    void setConnectionPreference(ConnectionPreference preference);
    void showSystemControls();
    void copyMCP();
    void showPrivacy();
    void forgetDevices();
    void setLoginItem(bool enabled);
    // Where nimbral-mcp and nimbral-controls are: beside the running program.
    QString programFolder() const;
    // The local part of forgetting, once the keyring item is gone.
    void forgetLocalData();
    // The release-feed checker, created on first use; and the dialog of one check's outcome.
    NimbralUpdates& updates();
    void showUpdateCheck(const UpdateCheck& check, QWidget* origin = nullptr);

    // ---- Sign-in sheet (controller_sign_in.cpp)

    // Opens the sign-in sheet over the main window; nothing while the launch's pairing is
    // read or a sign-in is open.
    void showLogin();

    // ---- State

    // The purifiers: their pairing, sessions and states.
    DeviceManager& devices() { return manager_; }
    // The open sign-in sheet, if any.
    SignInSheet* signInSheet() const;
    // The user defaults (read and written by the settings window and the presets).
    UserDefaults& defaults() { return *defaults_; }
    // The desktop notifications' settings and their sending.
    const NimbralNotifications& notifications() const { return notifications_; }
    // The tray menu, once the launch made it.
    StatusMenu* statusMenu() const;
    // How many times the selection changed.
    int selectionGeneration() const { return selectionGeneration_; }
    // The bridge server; none until it started.
    const LocalBridgeServer* bridge() const { return bridge_.get(); }
    // True while the keyring deletes the pairing for forgetDevices().
    bool forgettingUnderWay() const { return forgetting_; }
    // The open settings and privacy windows, if any.
    QWidget* settingsWindow() const;
    QWidget* privacyWindow() const;
    // The account line that render copies into the dashboard.
    const QString& accountStatus() const { return accountStatus_; }

    // The sign-in and the pairing it stores.
    SignInFlow& signIn() { return *signIn_; }
    // The control presets and their runs.
    PresetRunner& presets() { return *presets_; }
    // The weekly schedules and their runner.
    ScheduleRunner& schedules() { return *schedules_; }
    // Every purifier's air history and its file.
    HistoryRecorder& history() { return *history_; }
    // What the windows show; the controller alone writes it.
    const DashboardModel& dashboard() const { return dashboard_; }
    // The main window, once the launch made it.
    QMainWindow* mainWindow() const { return window_.get(); }
    // True until the launch's keyring read has been handled.
    bool pairingLoading() const { return pairingLoading_; }

private:
    // Makes the sign-in flow and lets its outcome drive the open sheet (controller_sign_in.cpp).
    void wireSignIn();
    // Settings as they are stored and shown, once they may take effect (controller_settings.cpp).
    void storeAlerts(const AirAlertSettings& settings);

    // Members in the order they are made; they go in the reverse order.
    const Options options_;
    std::unique_ptr<UserDefaults> defaults_;
    DeviceManager manager_;
    DashboardModel dashboard_;
    NimbralNotifications notifications_;
    std::unique_ptr<PairingStore> pairingStore_;
    std::unique_ptr<AuthBridge> auth_;
    QPointer<StatusMenu> statusMenu_; // the tray menu, set at launch
    // Incremented on every selection change; a running preset stops when it changes.
    int selectionGeneration_ = 0;
    std::unique_ptr<LocalBridgeServer> bridge_; // set only once the server started
    // The app's name on the session bus, taken once the bridge runs.
    QPointer<ApplicationService> applicationService_;
    // True until the launch's keyring read has been handled.
    bool pairingLoading_ = true;
    // True while an update waits for the next turn of the event loop.
    bool updatePending_ = false;
    // True while the keyring deletes the pairing for forgetDevices().
    bool forgetting_ = false;
    QPointer<QWidget> settingsWindow_;
    QPointer<QWidget> privacyWindow_;
    std::unique_ptr<QMainWindow> window_; // the main window, created once at launch
    // The listed purifiers' serials, in list order, and the index of the selected one.
    QStringList serials_;
    std::optional<qsizetype> picker_;
    // The account line that render copies into the dashboard.
    QString accountStatus_ = QStringLiteral("Sign in once to pair your purifiers securely.");
    // The open sign-in sheet; the sign-in itself is the flow's.
    QPointer<SignInSheet> sheet_;
    std::unique_ptr<SignInFlow> signIn_;
    std::unique_ptr<PresetRunner> presets_;
    std::unique_ptr<ScheduleRunner> schedules_;
    std::unique_ptr<HistoryRecorder> history_;
    std::unique_ptr<AlertWatch> alertWatch_;
    std::unique_ptr<PanelReloads> panelReloads_;
    std::unique_ptr<NimbralUpdates> updates_;
};

} // namespace nimbral
