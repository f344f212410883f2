#include "app/windows/sign_in/sign_in_sheet.h"

#include "app/windows/common/frame_style.h"
#include "app/windows/common/wheel_guard.h"
#include "app/windows/sign_in/sign_in_texts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace nimbral {
namespace {

using namespace sign_in_text;

constexpr int kSheetWidth = 510;
constexpr int kSheetHeight = 450;
constexpr int kMargin = 28;
constexpr int kSheetSpacing = 15;
constexpr int kLabelWidth = 115;

QString sheetText(const char* utf8) {
    return QString::fromUtf8(utf8);
}

using frame_style::plainLabel;

// One row: a fixed-width label beside its control, as wide as the sheet.
QHBoxLayout* row(const char* title, QWidget* control, QWidget* parent) {
    auto* layout = new QHBoxLayout;
    QLabel* label = plainLabel(sheetText(title), parent);
    label->setFixedWidth(kLabelWidth);
    label->setBuddy(control);
    layout->addWidget(label);
    layout->addWidget(control, 1);
    return layout;
}

} // namespace

SignInSheet::SignInSheet(QWidget* parent)
    : QDialog(parent), email_(new QLineEdit(this)), region_(new QComboBox(this)),
      code_(new QLineEdit(this)), password_(new QLineEdit(this)),
      cloudPairing_(new QCheckBox(sheetText(kCloud), this)), loginStatus_(plainLabel({}, this)),
      loginButton_(new QPushButton(this)), startOver_(new QPushButton(sheetText(kStartOver), this)),
      cancel_(new QPushButton(sheetText(kCancel), this)) {
    setWindowTitle(sheetText(kWindowTitle));
    setWindowModality(Qt::WindowModal);
    resize(kSheetWidth, kSheetHeight);
    setMinimumSize(kSheetWidth, kSheetHeight);

    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
    stack->setSpacing(kSheetSpacing);

    QLabel* heading = plainLabel(sheetText(kHeading), this);
    QFont headingFont = heading->font();
    headingFont.setPixelSize(20);
    headingFont.setWeight(QFont::DemiBold);
    heading->setFont(headingFont);
    stack->addWidget(heading);

    email_->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase);
    region_->addItems({sheetText(kGlobal), sheetText(kChina)});
    wheel_guard::guard(region_);
    code_->setInputMethodHints(Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
    // Kept out of input-method history and predictions; shown as dots.
    password_->setEchoMode(QLineEdit::Password);
    password_->setInputMethodHints(Qt::ImhSensitiveData | Qt::ImhHiddenText |
                                   Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
    stack->addLayout(row(kEmailLabel, email_, this));
    stack->addLayout(row(kRegionLabel, region_, this));
    stack->addLayout(row(kCodeLabel, code_, this));
    stack->addLayout(row(kPasswordLabel, password_, this));

    stack->addWidget(cloudPairing_);

    loginStatus_->setWordWrap(true);
    loginStatus_->setText(sheetText(kInitialStatus));
    stack->addWidget(loginStatus_);

    QLabel* note = plainLabel(sheetText(kNote), this);
    note->setWordWrap(true);
    QFont noteFont = note->font();
    noteFont.setPixelSize(11);
    note->setFont(noteFont);
    QPalette notePalette = note->palette();
    notePalette.setColor(QPalette::WindowText, notePalette.color(QPalette::PlaceholderText));
    note->setPalette(notePalette);
    stack->addWidget(note);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(loginButton_);
    buttons->addWidget(startOver_);
    buttons->addWidget(cancel_);
    buttons->addStretch(1);
    stack->addLayout(buttons);
    stack->addStretch(1);

    showEmailStep();
    loginButton_->setDefault(true);
    startOver_->setAutoDefault(false);
    cancel_->setAutoDefault(false);
    connect(loginButton_, &QPushButton::clicked, this, [this] {
        emit loginRequested(email_->text(), region_->currentText(), code_->text(),
                            password_->text(), cloudPairing_->isChecked());
    });
    connect(startOver_, &QPushButton::clicked, this, &SignInSheet::restartRequested);
    connect(cancel_, &QPushButton::clicked, this, &SignInSheet::reject);
}

void SignInSheet::showEmailStep() {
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

void SignInSheet::setLoginTitle(const QString& title) {
    QString shown = title;
    loginButton_->setText(shown.replace(QLatin1Char('&'), QStringLiteral("&&")));
}

QString SignInSheet::loginTitle() const {
    QString title = loginButton_->text();
    return title.replace(QStringLiteral("&&"), QStringLiteral("&"));
}

void SignInSheet::dismiss() {
    QDialog::reject();
    deleteLater();
}

void SignInSheet::reject() {
    emit cancelled();
}

} // namespace nimbral
