/*
 * Runs the two-step e-mail sign-in that pairs purifiers: a "begin" request with the address and
 * region, answered by a challenge, then a "complete" request with the challenge, code and
 * password. showLogin builds a SignInSheet and wires its buttons to loginStep, restartLogin and
 * cancelLogin; loginStep sends each request through auth, and the reply reaches finishSignIn.
 * These calls share sheet, challenge (present once the first step succeeded), loginBusy (a request
 * is in flight), loginEmail, loginRegion, loginCloud and sheetGeneration, which ties each reply to
 * the sheet that asked. A successful reply merges the supported purifiers into the device manager
 * and saves the pairing through pairingStore.
 */
#include "app/controller.h"

#include "app/controller_texts.h"
#include "app/coordinator/devices/device_manager.h"
#include "app/coordinator/sign_in/auth_bridge.h"
#include "app/windows/sign_in/sign_in_sheet.h"
#include "app/windows/sign_in/sign_in_texts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>

#include <algorithm>

namespace nimbral {
namespace {

using namespace sign_in_text;

// The sheet texts are UTF-8 char constants; this turns one into a QString.
QString text(const char* utf8) {
    return QString::fromUtf8(utf8);
}

// The longest e-mail the service takes, and the length from which any sign-in value is
// refused before it leaves the app, in UTF-8 bytes.
constexpr qsizetype kMaxEmailBytes = 511;
constexpr qsizetype kTooLongBytes = 8192;

} // namespace

void Controller::showLogin() {
    // Only one sheet at a time, and none while pairingLoading is set.
    if (pairingLoading || sheet) {
        return;
    }
    openWindow();
    auto* created = new SignInSheet(window.get());
    sheet = created;
    // A new generation makes replies to any earlier sheet's requests stale.
    ++sheetGeneration;
    challenge.reset();
    loginBusy = false;
    // The sheet starts in the e-mail step: code and password stay locked until a challenge
    // arrives.
    created->email()->clear();
    created->password()->clear();
    created->code()->clear();
    created->email()->setEnabled(true);
    created->region()->setEnabled(true);
    created->code()->setEnabled(false);
    created->password()->setEnabled(false);
    created->setLoginTitle(text(kSendCode));
    created->loginButton()->setEnabled(true);
    created->cloudPairing()->setChecked(false);
    created->setStatus(text(kInitialStatus));

    // The sheet's callbacks hold a QPointer, so a click after the controller is gone does nothing.
    QPointer<Controller> self(this);
    created->onLogin = [self] {
        if (self) {
            self->loginStep();
        }
    };
    created->onRestart = [self] {
        if (self) {
            self->restartLogin();
        }
    };
    created->onCancel = [self] {
        if (self) {
            self->cancelLogin();
        }
    };
    created->open();
    created->email()->setFocus();
}

void Controller::loginStep() {
    if (loginBusy || !sheet) {
        return;
    }
    AccountClient::Request request;
    // A stored challenge means the first step succeeded and this click completes the sign-in.
    const bool codeStep = challenge.has_value();
    if (codeStep) {
        // Both fields must hold text; the code is trimmed when it goes into the request, while the
        // password is sent exactly as typed.
        if (sheet->code()->text().isEmpty() || sheet->password()->text().isEmpty()) {
            sheet->setStatus(text(kNeedCodeAndPassword));
            return;
        }
        request = {{QStringLiteral("Action"), QStringLiteral("complete")},
                   {QStringLiteral("Email"), loginEmail},
                   {QStringLiteral("Region"), loginRegion},
                   {QStringLiteral("Challenge"), *challenge},
                   {QStringLiteral("Code"), sheet->code()->text().trimmed()},
                   {QStringLiteral("Password"), sheet->password()->text()},
                   {QStringLiteral("Cloud"), sheet->cloudPairing()->isChecked()
                                                 ? QStringLiteral("true")
                                                 : QStringLiteral("false")}};
        // The password leaves the field as soon as it is in the request.
        sheet->password()->clear();
    } else {
        // The e-mail test only checks shape: an '@' anywhere and at most 511 UTF-8 bytes, so "a@b"
        // passes and a 512-byte address is refused.
        loginEmail = sheet->email()->text().trimmed();
        if (!loginEmail.contains(QLatin1Char('@')) || loginEmail.toUtf8().size() > kMaxEmailBytes) {
            sheet->setStatus(text(kNeedEmail));
            return;
        }
        const QString region = sheet->region()->currentText();
        // An empty region choice falls back to the global one.
        loginRegion = region.isEmpty() ? text(kGlobal) : region;
        request = {{QStringLiteral("Action"), QStringLiteral("begin")},
                   {QStringLiteral("Email"), loginEmail},
                   {QStringLiteral("Region"), loginRegion}};
    }
    // Every value is measured, not only the typed ones: a 10,000-character ASCII password is
    // 10,000 bytes and is refused here. At the code step the password field is already cleared by
    // then, so the user must type it again.
    const bool tooLong = std::any_of(request.cbegin(), request.cend(), [](const QString& value) {
        return value.toUtf8().size() >= kTooLongBytes;
    });
    if (tooLong) {
        sheet->setStatus(text(kFieldTooLong));
        return;
    }

    // loginBusy and the disabled button stop a second request while one is in flight; finishSignIn
    // undoes both.
    loginBusy = true;
    sheet->loginButton()->setEnabled(false);
    sheet->email()->setEnabled(false);
    sheet->region()->setEnabled(false);
    sheet->setStatus(text(codeStep ? kSigningIn : kRequestingCode));

    // Kept for finishSignIn; a begin request has no Cloud value, so it reads as false.
    loginCloud = request.value(QStringLiteral("Cloud")) == QLatin1String("true");
    QPointer<Controller> self(this);
    const quint64 generation = sheetGeneration;
    auth->handle(request, [self, generation](AccountReply reply) {
        // A reply belongs to the sheet that sent it: after Cancel, or with a new sheet, it
        // is dropped. The generation tells sheets apart even when a new one reuses the
        // freed one's address.
        if (!self || !self->sheet || self->sheetGeneration != generation) {
            return;
        }
        self->finishSignIn(reply);
    });
}

// Goes back to the e-mail step, keeping the typed address; ignored while a request is in flight.
void Controller::restartLogin() {
    if (loginBusy || !sheet) {
        return;
    }
    challenge.reset();
    sheet->password()->clear();
    sheet->code()->clear();
    sheet->email()->setEnabled(true);
    sheet->region()->setEnabled(true);
    sheet->password()->setEnabled(false);
    sheet->code()->setEnabled(false);
    sheet->setLoginTitle(text(kSendCode));
    sheet->setStatus(text(kRestarted));
}

void Controller::cancelLogin() {
    if (!sheet) {
        return;
    }
    // sheet is cleared before dismiss, so any reply or callback that comes during or after the
    // dismissal finds no sheet.
    SignInSheet* closing = sheet;
    sheet.clear();
    closing->password()->clear();
    closing->code()->clear();
    closing->dismiss();
    // loginBusy is reset here because a pending reply will now be dropped and would never reset
    // it.
    challenge.reset();
    loginBusy = false;
}

void Controller::finishSignIn(const AccountReply& reply) {
    if (!sheet) {
        return;
    }
    // Any reply unlocks the button; e-mail and region unlock again only when the failure came in
    // the first step.
    loginBusy = false;
    sheet->loginButton()->setEnabled(true);

    if (reply.error) {
        sheet->setStatus(*reply.error);
        if (!challenge) {
            sheet->email()->setEnabled(true);
            sheet->region()->setEnabled(true);
        }
        return;
    }
    if (reply.challenge) {
        // Code and password open only now, while e-mail and region stay locked until a restart.
        challenge = *reply.challenge;
        sheet->code()->setEnabled(true);
        sheet->password()->setEnabled(true);
        sheet->setLoginTitle(text(kSignInAndPair));
        sheet->setStatus(text(kEnterCode));
        sheet->code()->setFocus();
        return;
    }

    QList<PairedDevice> returned;
    // A reply without a device list counts as an empty one, and only supported purifiers are kept.
    for (const PairedDevice& device : reply.devices.value_or(QList<PairedDevice>())) {
        if (device.supported()) {
            returned.append(device);
        }
    }
    if (returned.isEmpty()) {
        // With nothing supported the sheet stays open with its challenge, so the user can try
        // again or cancel.
        sheet->setStatus(text(kNoSupported));
        return;
    }
    // Merged by serial: a returned purifier replaces the paired one, the later of two
    // returned with one serial wins, and purifiers not returned stay paired.
    QMap<QString, PairedDevice> merged;
    for (const PairedDevice& device : manager.paired()) {
        merged.insert(device.serial, device);
    }
    for (const PairedDevice& device : returned) {
        merged.insert(device.serial, device);
    }
    const QList<PairedDevice> pairing = merged.values(); // ascending by serial
    // What gets saved is the manager's own pairing, read back after loading the merged list.
    manager.load(pairing);
    savePairing(manager.paired());

    const bool remoteMissing =
        loginCloud && std::any_of(returned.cbegin(), returned.cend(),
                                  [](const PairedDevice& device) { return !device.cloud; });
    if (remoteMissing) {
        dashboard.feedback = text(kNoRemoteForAll);
    }
    // Closing through cancelLogin also clears the code field and the challenge and resets
    // loginBusy.
    cancelLogin();
    update();
}

void Controller::savePairing(const QList<PairedDevice>& devices) {
    QPointer<Controller> self(this);
    // The store reports back later; on an error the account line gets the session-only text
    // followed by the error's message.
    pairingStore->save(devices, [self](std::optional<PairingError> error) {
        if (!self) {
            return;
        }
        // A keyring failure does not undo the pairing of this run; the line says it will
        // not survive a restart.
        self->accountStatus =
            error ? text(kPairedForSession) + error->message : controller_texts::pairedSecurely();
        self->render();
    });
}

} // namespace nimbral
