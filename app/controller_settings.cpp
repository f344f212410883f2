/*
 * Carries out the controller's settings and menu actions: update checks, the settings window,
 * system controls, the MCP setup text, the privacy text and the login item. Update checks go
 * through one NimbralUpdates, built on first use, whose callbacks hold a QPointer to the
 * controller, so a result that arrives after the controller is gone is dropped. Windows and alerts
 * get the main window as parent and are placed by centre. Results flow back through dashboard
 * fields such as automaticUpdates, loginEnabled and feedback, which show what took effect rather
 * than what was asked.
 */
#include "app/controller.h"

#include "app/controller_settings_texts.h"
#include "app/coordinator/autostart/autostart_entry.h"
#include "app/coordinator/coordinator_log.h"
#include "app/coordinator/settings/mcp_setup_text.h"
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
    // The area is chosen in order: the main window's frame if it is visible, else the available
    // area of the widget's screen, else an empty QRect, which is invalid and leaves the widget
    // where it is.
    const QRect area = over && over->isVisible() ? over->frameGeometry()
                       : widget.screen()         ? widget.screen()->availableGeometry()
                                                 : QRect();
    if (area.isValid()) {
        // The frame is moved rather than the inner geometry, so the title bar is part of the
        // centring: a 400x300 frame over an area centred at (960,540) lands with its top-left at
        // about (760,390).
        QRect frame = widget.frameGeometry();
        frame.moveCenter(area.center());
        widget.move(frame.topLeft());
    }
}

} // namespace

QString Controller::programFolder() const {
    // Without a configured folder, companion programs are looked for beside the running
    // executable.
    return options.programFolder.value_or(QCoreApplication::applicationDirPath());
}

void Controller::saveAlerts(const AirAlertSettings&) {}

NimbralUpdates& Controller::updates() {
    // The onNewerVersion handler is installed once, at creation, and reaches the controller only
    // while it still exists.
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

void Controller::checkForUpdates() {
    QPointer<Controller> self(this);
    // The callback shows whatever result the check reports, using the same alert as a found
    // update.
    updates().check([self](const UpdateCheck& check) {
        if (self) {
            self->showUpdateCheck(check);
        }
    });
}

void Controller::showUpdateCheck(const UpdateCheck& check) {
    // The window is opened first so the window-modal alert has a visible parent to attach to.
    openWindow();
    auto* alert = new QMessageBox(window.get());
    alert->setObjectName(QStringLiteral("updateAlert"));
    // The alert deletes itself on close, so repeated checks leave no alerts behind, and open()
    // returns at once instead of running a nested loop.
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setWindowModality(Qt::WindowModal);
    alert->setTextFormat(Qt::PlainText);
    alert->setIcon(QMessageBox::Information);
    alert->setWindowTitle(QStringLiteral("Nimbral"));
    alert->setText(check.text(updates().currentVersion()));
    // The release-page button is offered only for a newer version with a valid link; every other
    // result gets just Close.
    if (check.kind == UpdateCheck::Kind::newer && check.releasePage.isValid()) {
        QPushButton* open =
            alert->addButton(UpdateCheck::openReleasePageTitle(), QMessageBox::AcceptRole);
        const QUrl page = check.releasePage;
        // The lambda captures its own copy of the URL, so it does not depend on check outliving
        // the alert.
        connect(open, &QPushButton::clicked, alert, [page] { QDesktopServices::openUrl(page); });
    }
    alert->addButton(texts::close(), QMessageBox::RejectRole);
    alert->open();
}

void Controller::setAutomaticUpdates(bool enabled) {
    updates().setAutomaticChecks(enabled);
    // A build without a release feed keeps the checks off; the switch shows that.
    dashboard.automaticUpdates = updates().automaticChecks();
}

void Controller::showSettings() {
    if (!settingsWindow) {
        // One window for the life of the app: closing it only hides it. It belongs to the
        // main window, so it goes before the model it shows.
        auto* settings = new NimbralSettings(dashboard, window.get());
        settingsWindow = settings;
        centre(*settings, window.get());
    }
    // Show, raise and activate bring a hidden or buried window to the front as well as a new one.
    settingsWindow->show();
    settingsWindow->raise();
    settingsWindow->activateWindow();
}

void Controller::setConnectionPreference(ConnectionPreference) {}

void Controller::showSystemControls() {
    openWindow();
    // The alert is built around the nimbral-controls program in the program folder and is opened
    // without blocking.
    QMessageBox* alert = systemControlsAlert(
        companionProgram(programFolder(), QStringLiteral("nimbral-controls")), window.get());
    alert->open();
}

void Controller::copyMCP() {
    // The copied setup text is built around the nimbral-mcp program found through programFolder.
    const QString text =
        mcpSetupText(companionProgram(programFolder(), QStringLiteral("nimbral-mcp")));
    QGuiApplication::clipboard()->setText(text);
}

void Controller::showPrivacy() {
    // A build without a privacy text logs a warning and opens nothing.
    const std::optional<QString> text = privacyText();
    if (!text) {
        qCWarning(lcApp) << "The privacy text is missing from this build";
        return;
    }
    // A new window each time; each closes on its own.
    QPlainTextEdit* privacy = nimbral::privacyWindow(*text, window.get());
    // privacyWindow keeps only the latest window; earlier ones stay open until the user closes
    // them.
    privacyWindow = privacy;
    centre(*privacy, window.get());
    privacy->show();
    privacy->raise();
}

void Controller::forgetDevices() {}

void Controller::setLoginItem(bool enabled) {
    // The entry is for the running program's path, so the switch reflects this copy of the app
    // only.
    const AutostartEntry entry;
    try {
        entry.setRegistered(enabled);
    } catch (const AutostartError& error) {
        qCWarning(lcSettings) << "The autostart entry could not be changed:" << error.what();
        // On failure the feedback names the autostart folder, and the main window is opened so the
        // user sees it.
        dashboard.feedback = texts::loginNeedsAttention(AutostartEntry::folder());
        openWindow();
    }
    // Whatever was asked, the switch shows what the desktop will do at the next login.
    dashboard.loginEnabled = entry.enabled();
}

} // namespace nimbral
