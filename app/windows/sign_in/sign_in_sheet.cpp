#include "app/windows/sign_in/sign_in_sheet.h"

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

constexpr int kWidth = 510;
constexpr int kHeight = 450;
constexpr int kMargin = 28;
constexpr int kSpacing = 15;
constexpr int kLabelWidth = 115;

QString text(const char* utf8) {
    return QString::fromUtf8(utf8);
}

QLabel* plainLabel(const QString& title, QWidget* parent) {
    auto* label = new QLabel(title, parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// One row: a fixed-width label beside its control, as wide as the sheet.
QHBoxLayout* row(const char* title, QWidget* control, QWidget* parent) {
    auto* layout = new QHBoxLayout;
    QLabel* label = plainLabel(text(title), parent);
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
      cloudPairing_(new QCheckBox(text(kCloud), this)), loginStatus_(plainLabel({}, this)),
      loginButton_(new QPushButton(this)), startOver_(new QPushButton(text(kStartOver), this)),
      cancel_(new QPushButton(text(kCancel), this)) {
    setWindowTitle(text(kWindowTitle));
    setWindowModality(Qt::WindowModal);
    resize(kWidth, kHeight);
    setMinimumSize(kWidth, kHeight);

    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
    stack->setSpacing(kSpacing);

    QLabel* heading = plainLabel(text(kHeading), this);
    QFont headingFont = heading->font();
    headingFont.setPixelSize(20);
    headingFont.setWeight(QFont::DemiBold);
    heading->setFont(headingFont);
    stack->addWidget(heading);

    email_->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase);
    region_->addItems({text(kGlobal), text(kChina)});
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
    loginStatus_->setText(text(kInitialStatus));
    stack->addWidget(loginStatus_);

    QLabel* note = plainLabel(text(kNote), this);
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

    setLoginTitle(text(kSendCode));
    loginButton_->setDefault(true);
    startOver_->setAutoDefault(false);
    cancel_->setAutoDefault(false);
    connect(loginButton_, &QPushButton::clicked, this, [this] {
        const auto run = onLogin;
        run();
    });
    connect(startOver_, &QPushButton::clicked, this, [this] {
        const auto run = onRestart;
        run();
    });
    connect(cancel_, &QPushButton::clicked, this, &SignInSheet::reject);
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
    const auto run = onCancel;
    run();
}

} // namespace nimbral
