/*
 * Shows the sign-in dialog as a two-step form: first email and region, then code and password,
 * with one login button whose title follows the step. The sheet never signs in itself. Login emits
 * loginRequested with every field's current value, and Start over emits restartRequested. Cancel,
 * Escape or closing the window emit cancelled while the sheet stays open. The owner drives it back
 * through the step, busy, status and clear calls, and ends it with dismiss.
 */
#include "app/windows/sign_in/sign_in_sheet.h"

#include "app/windows/common/frame_style.h"
#include "app/windows/common/wheel_guard.h"
#include "app/windows/sign_in/sign_in_texts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace nimbral {
namespace {

using namespace sign_in_text;

// The size the sheet opens at, before the final resize enlarges it to fit larger text, and the
// padding and gaps of its outer column.
constexpr int kSheetWidth = 510;
constexpr int kSheetHeight = 450;
constexpr int kMargin = 28;
constexpr int kSheetSpacing = 15;

QString sheetText(const char* utf8) {
    return QString::fromUtf8(utf8);
}

using frame_style::plainLabel;

// One row of the form: the label, as wide as the widest label in the font in use, beside its
// control, which takes the rest of the sheet's width.
void addRow(QFormLayout& form, const char* title, QWidget* control, QWidget* parent) {
    QLabel* label = plainLabel(sheetText(title), parent);
    // The buddy lets a mnemonic in the label move focus to its control.
    label->setBuddy(control);
    form.addRow(label, control);
}

} // namespace

SignInSheet::SignInSheet(QWidget* parent)
    : QDialog(parent), email_(new QLineEdit(this)), region_(new QComboBox(this)),
      code_(new QLineEdit(this)), password_(new QLineEdit(this)),
      cloudPairing_(new QCheckBox(sheetText(kCloud), this)), loginStatus_(plainLabel({}, this)),
      loginButton_(new QPushButton(this)), startOver_(new QPushButton(sheetText(kStartOver), this)),
      cancel_(new QPushButton(sheetText(kCancel), this)) {
    setWindowTitle(sheetText(kWindowTitle));
    // Blocks input only to the parent's window, not to the rest of the application.
    setWindowModality(Qt::WindowModal);

    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
    stack->setSpacing(kSheetSpacing);

    QLabel* heading = plainLabel(sheetText(kHeading), this);
    heading->setFont(frame_style::textFont(frame_style::TextStyle::title, true));
    stack->addWidget(heading);

    email_->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase);
    region_->addItems({sheetText(kGlobal), sheetText(kChina)});
    wheel_guard::guard(region_);
    code_->setInputMethodHints(Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
    // Kept out of input-method history and predictions; shown as dots.
    password_->setEchoMode(QLineEdit::Password);
    password_->setInputMethodHints(Qt::ImhSensitiveData | Qt::ImhHiddenText |
                                   Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
    auto* form = new QFormLayout;
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    addRow(*form, kEmailLabel, email_, this);
    addRow(*form, kRegionLabel, region_, this);
    addRow(*form, kCodeLabel, code_, this);
    addRow(*form, kPasswordLabel, password_, this);
    stack->addLayout(form);

    stack->addWidget(cloudPairing_);

    loginStatus_->setWordWrap(true);
    loginStatus_->setText(sheetText(kInitialStatus));
    stack->addWidget(loginStatus_);

    QLabel* note = plainLabel(sheetText(kNote), this);
    note->setWordWrap(true);
    note->setFont(frame_style::textFont(frame_style::TextStyle::caption));
    frame_style::useSecondaryText(note);
    stack->addWidget(note);

    // In the order the desktop gives these roles; "Start over" takes the sheet back to its
    // first step, as a reset does.
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(loginButton_, QDialogButtonBox::AcceptRole);
    buttons->addButton(startOver_, QDialogButtonBox::ResetRole);
    buttons->addButton(cancel_, QDialogButtonBox::RejectRole);
    stack->addWidget(buttons);
    stack->addStretch(1);

    // Starts on the email step. setDefault makes Enter press the login button, and turning off
    // auto-default stops the other two buttons from taking Enter when they have focus.
    showEmailStep();
    loginButton_->setDefault(true);
    startOver_->setAutoDefault(false);
    cancel_->setAutoDefault(false);
    connect(loginButton_, &QPushButton::clicked, this, [this] {
        emit loginRequested(email_->text(), region_->currentText(), code_->text(),
                            password_->text(), cloudPairing_->isChecked());
    });
    connect(startOver_, &QPushButton::clicked, this, &SignInSheet::restartRequested);
    // Cancel goes through the reject override, which only emits cancelled, so the sheet stays open
    // until its owner calls dismiss.
    connect(cancel_, &QPushButton::clicked, this, &SignInSheet::reject);

    // The sheet's own size, or more when the texts need it in a larger font.
    resize(QSize(kSheetWidth, kSheetHeight).expandedTo(sizeHint()));
}

void SignInSheet::showEmailStep() {
    // Remembered so that setBusy knows which fields to give back when work ends.
    codeStep_ = false;
    email_->setEnabled(true);
    region_->setEnabled(true);
    password_->setEnabled(false);
    code_->setEnabled(false);
    setLoginTitle(sheetText(kSendCode));
}

void SignInSheet::showCodeStep() {
    codeStep_ = true;
    email_->setEnabled(false);
    region_->setEnabled(false);
    code_->setEnabled(true);
    password_->setEnabled(true);
    setLoginTitle(sheetText(kSignInAndPair));
    code_->setFocus();
}

// Code and password are left as the step set them. For example, when busy ends on the email step,
// email and region are enabled again; on the code step they stay disabled.
void SignInSheet::setBusy(bool busy) {
    loginButton_->setEnabled(!busy);
    email_->setEnabled(!busy && !codeStep_);
    region_->setEnabled(!busy && !codeStep_);
}

void SignInSheet::clearPassword() {
    password_->clear();
}

void SignInSheet::clearSecrets() {
    password_->clear();
    code_->clear();
}

void SignInSheet::setStatus(const QString& status) {
    loginStatus_->setText(status);
}

// Ampersands are doubled so the button shows them instead of taking them as mnemonic marks: "A &
// B" is set as "A && B".
void SignInSheet::setLoginTitle(const QString& title) {
    QString shown = title;
    loginButton_->setText(shown.replace(QLatin1Char('&'), QStringLiteral("&&")));
}

// Undoes setLoginTitle's doubling, so it returns the title as passed: "A && B" reads back as "A &
// B".
QString SignInSheet::loginTitle() const {
    QString title = loginButton_->text();
    return title.replace(QStringLiteral("&&"), QStringLiteral("&"));
}

// Calls QDialog::reject directly, which hides the sheet without emitting cancelled. Deletion is
// deferred so that the call can come from a handler of the sheet's own signals.
void SignInSheet::dismiss() {
    QDialog::reject();
    deleteLater();
}

void SignInSheet::reject() {
    emit cancelled();
}

} // namespace nimbral
