/*
 * Connects the sign-in flow to the sign-in sheet and the dashboard. wireSignIn() creates the
 * SignInFlow, hands its account requests to auth_, and passes each flow signal on to the sheet if
 * one is open. showLogin() creates a sheet for each attempt and connects its requests back to the
 * flow. sheet_ is the only link between the two, so every relay checks it first. wireSignIn must
 * run before showLogin, which dereferences signIn_.
 */
#include "app/controller/controller.h"

#include "app/coordinator/sign_in/auth_bridge.h"
#include "app/coordinator/sign_in/sign_in_flow.h"
#include "app/windows/sign_in/sign_in_sheet.h"
#include "app/windows/sign_in/sign_in_texts.h"

#include <QLineEdit>
#include <QMainWindow>

namespace nimbral {

void Controller::wireSignIn() {
    signIn_ = std::make_unique<SignInFlow>(
        [this](const AccountClient::Request& request, std::function<void(AccountReply)> done) {
            auth_->handle(request, std::move(done));
        },
        manager_, *pairingStore_);
    SignInFlow* flow = signIn_.get();
    connect(flow, &SignInFlow::statusChanged, this, [this](const QString& status) {
        if (sheet_) {
            sheet_->setStatus(status);
        }
    });
    connect(flow, &SignInFlow::busyChanged, this, [this](bool busy) {
        if (sheet_) {
            sheet_->setBusy(busy);
        }
    });
    connect(flow, &SignInFlow::emailStepShown, this, [this] {
        if (sheet_) {
            sheet_->clearSecrets();
            sheet_->showEmailStep();
        }
    });
    connect(flow, &SignInFlow::codeStepShown, this, [this] {
        if (sheet_) {
            sheet_->showCodeStep();
        }
    });
    connect(flow, &SignInFlow::passwordTaken, this, [this] {
        if (sheet_) {
            sheet_->clearPassword();
        }
    });
    connect(flow, &SignInFlow::closed, this, [this] {
        // sheet_ is cleared before dismissing, so any relay reached during the dismissal finds no
        // sheet.
        if (SignInSheet* closing = sheet_) {
            sheet_.clear();
            closing->clearSecrets();
            closing->dismiss();
        }
    });
    connect(flow, &SignInFlow::paired, this, [this](bool remoteMissing) {
        // Pairing succeeded, but some purifier has no remote access; the note goes into feedback
        // before update() refreshes the list.
        if (remoteMissing) {
            dashboard_.feedback = QString::fromUtf8(sign_in_text::kNoRemoteForAll);
        }
        update();
    });
    connect(flow, &SignInFlow::accountChanged, this, [this](const QString& line) {
        accountStatus_ = line;
        render();
    });
}

void Controller::showLogin() {
    // Ignored while the saved pairing is still loading or a sign-in is already open, so at most
    // one sheet is opened at a time.
    if (pairingLoading_ || signIn_->isOpen()) {
        return;
    }
    openWindow();
    auto* created = new SignInSheet(window_.get());
    sheet_ = created;
    signIn_->begin();
    SignInFlow* flow = signIn_.get();
    connect(created, &SignInSheet::loginRequested, flow, &SignInFlow::login);
    connect(created, &SignInSheet::restartRequested, flow, &SignInFlow::restart);
    connect(created, &SignInSheet::cancelled, flow, &SignInFlow::cancel);
    created->open();
    created->email()->setFocus();
}

} // namespace nimbral
