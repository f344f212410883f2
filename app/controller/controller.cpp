#include "app/controller/controller.h"

#include "app/controller/controller_texts.h"
#include "app/coordinator/autostart/autostart_entry.h"
#include "app/coordinator/coordinator_log.h"
#include "app/coordinator/desktop/application_service.h"
#include "app/coordinator/devices/panel_reloads.h"
#include "app/coordinator/notifications/alert_watch.h"
#include "app/coordinator/notifications/dbus_notification_server.h"
#include "app/coordinator/pairing/keyring_pairing_store.h"
#include "app/coordinator/presets/preset_runner.h"
#include "app/coordinator/sign_in/auth_bridge.h"
#include "app/coordinator/sign_in/sign_in_flow.h"
#include "app/install/app_icon.h"
#include "app/windows/tray/status_menu.h"
#include "app/windows/dashboard/main_window.h"
#include "controls/control_reloader.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QScreen>
#include <QStandardPaths>

#include <filesystem>

#ifndef NIMBRAL_SUPPORT_EMAIL
#define NIMBRAL_SUPPORT_EMAIL "support@tessory.fr"
#endif

namespace nimbral {

QString controller_texts::localControlsText() {
    return QStringLiteral("Reopen Nimbral to try again. If this continues, contact ") +
           QStringLiteral(NIMBRAL_SUPPORT_EMAIL) + u'.';
}

namespace {

// The folder of the schedules and history files.
QString dataDirectory(const Controller::Options& options) {
    if (!options.dataDirectory.isEmpty()) {
        return options.dataDirectory;
    }
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/Nimbral");
}

std::unique_ptr<UserDefaults> makeDefaults(const Controller::Options& options) {
    return options.settingsFile.isEmpty() ? std::make_unique<UserDefaults>()
                                          : std::make_unique<UserDefaults>(options.settingsFile);
}

DeviceManager::Services deviceServices(const Controller::Options& options) {
    return options.deviceServices ? options.deviceServices() : DeviceManager::Services::system();
}

std::unique_ptr<NotificationServer> notificationServer(const Controller::Options& options) {
    if (options.notificationServer) {
        return options.notificationServer();
    }
    return std::make_unique<DBusNotificationServer>();
}

std::unique_ptr<PairingStore> pairingStore(const Controller::Options& options) {
    return options.pairingStore ? options.pairingStore() : std::make_unique<KeyringPairingStore>();
}

} // namespace

Controller::Controller(Options givenOptions, QObject* parent)
    : QObject(parent), options_(std::move(givenOptions)), defaults_(makeDefaults(options_)),
      manager_(*defaults_, deviceServices(options_)),
      notifications_(*defaults_, notificationServer(options_)),
      pairingStore_(nimbral::pairingStore(options_)),
      auth_(std::make_unique<AuthBridge>(options_.account)) {
    QPointer<Controller> self(this);
    notifications_.open = [self] {
        if (self) {
            self->openWindow();
        }
    };
    wireSignIn();
    presets_ = std::make_unique<PresetRunner>(*defaults_, manager_, dashboard_, [this] {
        return PresetRunner::Selection{currentSerial(), selectionGeneration_};
    });
    history_ = std::make_unique<HistoryRecorder>(dataDirectory(options_));
    connect(history_.get(), &HistoryRecorder::unreadable, this,
            [this] { dashboard_.feedback = controller_texts::historyUnreadable(); });
    connect(history_.get(), &HistoryRecorder::notSaved, this,
            [this] { dashboard_.feedback = controller_texts::historyNotSaved(); });
    schedules_ = std::make_unique<ScheduleRunner>(manager_, dataDirectory(options_),
                                                  options_.scheduler ? options_.scheduler->get()
                                                                     : TaskScheduler::main());
    connect(schedules_.get(), &ScheduleRunner::changed, this, [this] {
        dashboard_.schedules = schedules_->schedules();
        dashboard_.schedulesWritable = schedules_->writable();
    });
    connect(schedules_.get(), &ScheduleRunner::notSaved, this,
            [this] { dashboard_.feedback = controller_texts::schedulesNotSaved(); });
    // Each listener of the device manager does its own part: the history records, the
    // alerts judge, the quick controls reload.
    history_->follow(manager_);
    alertWatch_ = std::make_unique<AlertWatch>(manager_, notifications_);
    panelReloads_ = std::make_unique<PanelReloads>(manager_, [self](const QStringList& kinds) {
        if (self) {
            self->reloadControls(kinds);
        }
    });
}

Controller::~Controller() {
    history_.reset(); // lets the queued file jobs finish before the stores go
}

void Controller::buildWindow() {
    if (!window_) {
        window_ = std::make_unique<MainWindow>(dashboard_);
    }
}

bool Controller::start() {
    buildWindow();
    configureDashboard();
    accountStatus_ = controller_texts::loadingPairing();
    QPointer<Controller> self(this);
    // The dashboard is drawn again on the next turn of the event loop after the device
    // manager's notices; the quick controls look at once for the first time.
    panelReloads_->lookLater();
    connect(&manager_, &DeviceManager::devicesChanged, this, &Controller::scheduleUpdate);
    connect(&manager_, &DeviceManager::snapshotChanged, this, &Controller::scheduleUpdate);

    QMenu* menu = window_->menuBar()->addMenu(controller_texts::menuTitle());
    auto addItem = [&](const QString& title, auto slot, QKeySequence key = {}) {
        QAction* action = menu->addAction(title);
        action->setShortcut(key);
        action->setShortcutContext(Qt::ApplicationShortcut);
        connect(action, &QAction::triggered, this, slot);
        return action;
    };
    addItem(controller_texts::openItem(), &Controller::openWindow,
            QKeySequence(Qt::CTRL | Qt::Key_0));
    addItem(controller_texts::settingsItem(), &Controller::showSettings,
            QKeySequence(Qt::CTRL | Qt::Key_Comma));
    addItem(controller_texts::updatesItem(), &Controller::checkUpdates);
    addItem(controller_texts::systemControlsItem(), &Controller::showSystemControls);
    addItem(controller_texts::privacyItem(), &Controller::showPrivacy);
    addItem(controller_texts::quitItem(), &Controller::quit, QKeySequence(Qt::CTRL | Qt::Key_Q));

    auto server = std::make_unique<LocalBridgeServer>();
    try {
        server->start(options_.socketPath, bridgeHandler(this));
    } catch (const ControlException& error) {
        server.reset();
        refuseLaunch(error.error() == ControlError::busy);
        return false;
    } catch (const std::filesystem::filesystem_error& error) {
        qCWarning(lcApp) << "The bridge socket's folder could not be made:" << error.what();
        server.reset();
        refuseLaunch(false);
        return false;
    }
    bridge_ = std::move(server);
    // Holding the bridge makes this the only copy of the app on this runtime folder: what a
    // killed earlier run left half written can go. A copy elsewhere that shares the data
    // folder holds its temporaries locked while it writes them, and those stay.
    removeStaleTemporaries();
    applicationService_ = new ApplicationService(
        [self](const QVariantMap& platformData) {
            if (self) {
                self->reopen(platformData);
            }
        },
        this);
    applicationService_->registerOnSessionBus();
    manager_.start({});

    startScheduleTimer();

    installStatusMenu();
    update();

    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame = window_->frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        window_->move(frame.topLeft());
    }
    openWindow();

    // The keyring answers on a later turn; the controller lives for the whole process, and
    // the store drops the answer if it goes first.
    pairingStore_->load([self](PairingLoad result) {
        if (self) {
            self->pairingLoaded(result);
        }
    });
    return true;
}

void Controller::removeStaleTemporaries() {
    try {
        const int removed = schedules_->store().removeStaleTemporaries() +
                            history_->store().removeStaleTemporaries();
        if (removed > 0) {
            qCInfo(lcFiles) << "Removed" << removed << "unfinished temporary files";
        }
    } catch (const std::exception& error) {
        qCWarning(lcFiles) << "Unfinished temporary files could not be removed:" << error.what();
    }
}

std::unique_ptr<QMessageBox> Controller::refusalAlert(bool anotherCopyRunning) {
    auto alert = std::make_unique<QMessageBox>();
    alert->setObjectName(QStringLiteral("refusalAlert"));
    alert->setWindowTitle(controller_texts::menuTitle());
    // A refused launch shows this alert alone, before the application has its icon.
    alert->setWindowIcon(appIcon());
    alert->setIcon(QMessageBox::Warning);
    alert->setTextFormat(Qt::PlainText);
    alert->setText(anotherCopyRunning ? controller_texts::anotherCopyTitle()
                                      : controller_texts::localControlsTitle());
    alert->setInformativeText(anotherCopyRunning ? controller_texts::anotherCopyText()
                                                 : controller_texts::localControlsText());
    alert->addButton(controller_texts::quitButton(), QMessageBox::AcceptRole);
    return alert;
}

void Controller::refuseLaunch(bool anotherCopyRunning) {
    std::unique_ptr<QMessageBox> alert = refusalAlert(anotherCopyRunning);
    qCCritical(lcApp).noquote() << alert->text();
    alert->exec();
}

SignInSheet* Controller::signInSheet() const {
    return sheet_;
}

StatusMenu* Controller::statusMenu() const {
    return statusMenu_;
}

QWidget* Controller::settingsWindow() const {
    return settingsWindow_;
}

QWidget* Controller::privacyWindow() const {
    return privacyWindow_;
}

void Controller::stop() {
    if (bridge_) {
        bridge_->stop();
    }
    delete applicationService_;
    schedules_->stop();
    // The sessions' last notices are neither drawn, recorded nor judged: nothing is shown
    // after the stop.
    QObject::disconnect(&manager_, nullptr, nullptr, nullptr);
    manager_.stop();
    updatePending_ = false;
    // Readings recorded since the last save are written now; quitting waits for the file. A
    // launch that never got its pairing recorded nothing and writes nothing (a refused second
    // copy among them).
    if (!pairingLoading_) {
        history_->persist(false);
    }
    history_->waitForIdle();
    panelReloads_->stop();
    defaults_->sync();
}

void Controller::openWindow() {
    if (!window_) {
        return;
    }
    window_->show();
    window_->setWindowState(window_->windowState() & ~Qt::WindowMinimized);
    window_->raise();
    window_->activateWindow();
}

void Controller::reopen(const QVariantMap& platformData) {
    // The desktop hands over a token with the request so that the compositor lets the
    // window take focus; it is read from the environment when the window asks for it.
    QString token = platformData.value(QStringLiteral("activation-token")).toString();
    if (token.isEmpty()) {
        token = platformData.value(QStringLiteral("desktop-startup-id")).toString();
    }
    if (!token.isEmpty()) {
        qputenv("XDG_ACTIVATION_TOKEN", token.toUtf8());
        qputenv("DESKTOP_STARTUP_ID", token.toUtf8());
    }
    openWindow();
}

void Controller::quit() {
    QCoreApplication::exit(0);
}

void Controller::checkUpdates() {
    checkForUpdates();
}

void Controller::configureDashboard() {
    QPointer<Controller> self(this);
    auto weak = [self](auto method) {
        return [self, method](auto&&... args) {
            if (self) {
                ((*self).*method)(std::forward<decltype(args)>(args)...);
            }
        };
    };

    presets_->load();
    QPointer<PresetRunner> presets(presets_.get());
    dashboard_.savePreset = [presets](const QString& title) {
        if (presets) {
            presets->save(title);
        }
    };
    dashboard_.deletePreset = [presets](const Uuid& id) {
        if (presets) {
            presets->remove(id);
        }
    };
    dashboard_.applyPreset = [presets](const ControlPreset& preset) {
        if (presets) {
            presets->apply(preset);
        }
    };
    dashboard_.alertSettings = notifications_.settings();
    dashboard_.saveAlerts = weak(&Controller::saveAlerts);
    // The first use of the updater: automatic checks start here when they are on.
    updates().start();
    dashboard_.automaticUpdates = updates().automaticChecks();
    // Asked from the settings window: the answer comes over it.
    dashboard_.checkUpdates = [self] {
        if (self) {
            self->checkForUpdates(self->settingsWindow_);
        }
    };
    dashboard_.setAutomaticUpdates = weak(&Controller::setAutomaticUpdates);
    dashboard_.settings = weak(&Controller::showSettings);
    dashboard_.setConnectionPreference = weak(&Controller::setConnectionPreference);

    if (schedules_->load()) {
        dashboard_.schedules = schedules_->schedules();
    } else {
        dashboard_.schedulesWritable = false;
        dashboard_.feedback = controller_texts::schedulesUnreadable();
    }
    dashboard_.addSchedule = [self](const WeeklySchedule& schedule) {
        return self ? self->addSchedule(schedule) : false;
    };
    dashboard_.toggleSchedule = weak(&Controller::toggleSchedule);
    dashboard_.removeSchedule = weak(&Controller::removeSchedule);

    // The worker reads the file while the launch goes on and the keyring is asked; the
    // first render that shows a history, or the first record, waits for it.
    history_->load();

    dashboard_.exportHistory = weak(&Controller::exportHistory);
    dashboard_.clearHistory = weak(&Controller::clearHistory);
    dashboard_.select = weak(&Controller::select);
    dashboard_.pair = weak(&Controller::showLogin);
    dashboard_.connectDevice = weak(&Controller::connectClicked);
    dashboard_.refresh = weak(&Controller::refresh);
    dashboard_.systemControls = weak(&Controller::showSystemControls);
    dashboard_.mcp = [self] {
        if (self) {
            self->copyMCP();
            self->dashboard_.feedback = controller_texts::mcpCopied();
        }
    };
    dashboard_.privacy = weak(&Controller::showPrivacy);
    dashboard_.forget = weak(&Controller::forgetDevices);
    dashboard_.loginEnabled = AutostartEntry().enabled();
    dashboard_.login = weak(&Controller::setLoginItem);
    dashboard_.send = [self](const QString& action, std::optional<bool> enabled,
                             std::optional<std::int64_t> speed) {
        if (self) {
            ControlRequest request;
            request.action = action;
            request.enabled = enabled;
            request.speed = speed;
            self->send(request);
        }
    };
    dashboard_.submit = weak(&Controller::send);
}

void Controller::pairingLoaded(const PairingLoad& result) {
    pairingLoading_ = false;
    history_->setSaving(true);
    schedules_->setReady(true);
    dashboard_.loading = false;
    if (result.devices) {
        manager_.load(*result.devices);
        accountStatus_ = result.devices->isEmpty() ? controller_texts::signInOnce()
                                                   : controller_texts::pairedSecurely();
    } else {
        // The device manager keeps its empty pairing; a sign-in can replace the item.
        accountStatus_ = result.error ? result.error->message : controller_texts::signInOnce();
    }
    update();
}

void Controller::reloadControls(const QStringList& kinds) {
    // One signal per batch: the panel hosts re-read each named kind once.
    ControlReloader().reload(kinds);
}

} // namespace nimbral
