#include "app/controller/controller.h"

#include "app/controller/controller_settings_texts.h"
#include "app/coordinator/autostart/autostart_entry.h"
#include "app/coordinator/coordinator_log.h"
#include "app/coordinator/settings/mcp_setup_text.h"
#include "app/windows/alerts/alert_style.h"
#include "app/windows/settings/nimbral_settings.h"
#include "app/windows/settings/settings_dialogs.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QMainWindow>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>

namespace nimbral {

namespace texts = settings_action_texts;

namespace {

// Centres a window over the main window, or on its screen when there is none.
void centre(QWidget& widget, const QWidget* over) {
    const QRect area = over && over->isVisible() ? over->frameGeometry()
                       : widget.screen()         ? widget.screen()->availableGeometry()
                                                 : QRect();
    if (area.isValid()) {
        QRect frame = widget.frameGeometry();
        frame.moveCenter(area.center());
        widget.move(frame.topLeft());
    }
}

} // namespace

void Controller::storeAlerts(const AirAlertSettings& settings) {
    notifications_.setSettings(settings);
    notifications_.saveSettings();
    dashboard_.alertSettings = settings;
}

QString Controller::programFolder() const {
    return options_.programFolder.value_or(QCoreApplication::applicationDirPath());
}

void Controller::saveAlerts(const AirAlertSettings& settings) {
    const AirAlertSettings& current = notifications_.settings();
    const bool newlyOn =
        (settings.particles && !current.particles) || (settings.filters && !current.filters);
    if (!newlyOn) {
        storeAlerts(settings);
        return;
    }
    // Turning an alert kind on first makes sure someone shows notifications.
    dashboard_.notificationPermissionPending = true;
    QPointer<Controller> self(this);
    notifications_.requestPermission([self, settings](bool granted) {
        if (!self) {
            return;
        }
        self->dashboard_.notificationPermissionPending = false;
        if (granted) {
            self->storeAlerts(settings);
            self->dashboard_.notificationStatus = texts::notificationsEnabled();
        } else {
            // The settings stay as they were, and the window shows them again.
            self->dashboard_.notificationStatus = texts::notificationsDenied();
        }
    });
}

NimbralUpdates& Controller::updates() {
    if (!updates_) {
        updates_ = std::make_unique<NimbralUpdates>();
        QPointer<Controller> self(this);
        updates_->onNewerVersion = [self](const UpdateCheck& check) {
            if (self) {
                self->showUpdateCheck(check);
            }
        };
    }
    return *updates_;
}

void Controller::checkForUpdates(QWidget* origin) {
    QPointer<Controller> self(this);
    updates().check([self, origin = QPointer<QWidget>(origin)](const UpdateCheck& check) {
        if (self) {
            self->showUpdateCheck(check, origin);
        }
    });
}

void Controller::showUpdateCheck(const UpdateCheck& check, QWidget* origin) {
    // Over the window the check came from, so that the answer is not hidden behind it.
    QWidget* parent = origin && origin->isVisible() ? origin : nullptr;
    if (!parent) {
        openWindow();
        parent = window_.get();
    }
    QMessageBox* alert =
        newAlert(parent, "updateAlert", QMessageBox::Information, texts::updateWindowTitle());
    alert->setText(check.text(updates().currentVersion()));
    if (check.kind == UpdateCheck::Kind::newer && check.releasePage.isValid()) {
        QPushButton* open =
            alert->addButton(UpdateCheck::openReleasePageTitle(), QMessageBox::AcceptRole);
        const QUrl page = check.releasePage;
        connect(open, &QPushButton::clicked, alert, [page] { QDesktopServices::openUrl(page); });
    }
    alert->addButton(texts::close(), QMessageBox::RejectRole);
    fitToText(*alert);
    alert->open();
}

void Controller::setAutomaticUpdates(bool enabled) {
    updates().setAutomaticChecks(enabled);
    // A build without a release feed keeps the checks off; the switch shows that.
    dashboard_.automaticUpdates = updates().automaticChecks();
}

void Controller::showSettings() {
    if (!settingsWindow_) {
        // One window for the life of the app: closing it only hides it. It belongs to the
        // main window, so it goes before the model it shows.
        auto* settings = new NimbralSettings(dashboard_, window_.get());
        settingsWindow_ = settings;
        centre(*settings, window_.get());
    }
    settingsWindow_->show();
    settingsWindow_->raise();
    settingsWindow_->activateWindow();
}

void Controller::setConnectionPreference(ConnectionPreference preference) {
    const std::optional<QString> serial = currentSerial();
    if (!serial) {
        return;
    }
    manager_.setPreference(preference, *serial);
    render();
}

void Controller::showSystemControls() {
    openWindow();
    QMessageBox* alert = systemControlsAlert(
        companionProgram(programFolder(), QStringLiteral("nimbral-controls")), window_.get());
    alert->open();
}

void Controller::copyMCP() {
    const QString text =
        mcpSetupText(companionProgram(programFolder(), QStringLiteral("nimbral-mcp")));
    QGuiApplication::clipboard()->setText(text);
}

void Controller::showPrivacy() {
    const std::optional<QString> text = privacyText();
    if (!text) {
        qCWarning(lcApp) << "The privacy text is missing from this build";
        return;
    }
    // A new window each time; each closes on its own.
    QPlainTextEdit* privacy = nimbral::privacyWindow(*text, window_.get());
    privacyWindow_ = privacy;
    centre(*privacy, window_.get());
    privacy->show();
    privacy->raise();
}

void Controller::forgetDevices() {
    if (pairingLoading_) {
        // The launch's keyring read may still deliver the pairing; nothing is removed.
        render();
        return;
    }
    if (forgetting_) {
        return;
    }
    forgetting_ = true;
    QPointer<Controller> self(this);
    pairingStore_->remove([self](std::optional<PairingError> error) {
        if (!self) {
            return;
        }
        self->forgetting_ = false;
        if (error) {
            // The pairing and everything local stay.
            self->accountStatus_ = error->message;
            self->render();
            return;
        }
        self->forgetLocalData();
        self->render();
    });
}

void Controller::forgetLocalData() {
    QStringList notDeleted;
    defaults_->setConnectionPreferences({});
    notifications_.reset();
    presets_->forget();
    manager_.load({});

    // After every history write already queued, so that none of them brings the file back.
    if (history_->removeNow()) {
        dashboard_.samples = std::vector<AirSample>();
    } else {
        notDeleted << texts::airHistory();
    }

    if (!schedules_->removeFile()) {
        // Scheduling stops until a launch reads the file again.
        dashboard_.schedulesWritable = false;
        notDeleted << texts::schedules();
    }

    if (!notDeleted.isEmpty()) {
        dashboard_.feedback = texts::notDeleted(notDeleted.join(texts::and_()));
    }
    accountStatus_ = texts::pairingRemoved();
    update();
}

void Controller::setLoginItem(bool enabled) {
    const AutostartEntry entry;
    try {
        entry.setRegistered(enabled);
    } catch (const AutostartError& error) {
        qCWarning(lcSettings) << "The autostart entry could not be changed:" << error.what();
        dashboard_.feedback = texts::loginNeedsAttention(AutostartEntry::folder());
        openWindow();
    }
    // Whatever was asked, the switch shows what the desktop will do at the next login.
    dashboard_.loginEnabled = entry.enabled();
}

} // namespace nimbral
