#pragma once

#include <QDialog>

#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace nimbral {

// The sign-in sheet: e-mail and region, then the e-mailed code and the account password,
// with a status line and the note on what is sent and saved. It decides nothing itself:
// the controller reads and sets its fields and runs the steps through its closures.
// Escape and the window's close button run `onCancel`, as the Cancel button does; the
// sheet then stays open until the controller dismisses it.
//
// A new sheet is made for each sign-in; it is window-modal on the main window.
class SignInSheet final : public QDialog {
    Q_OBJECT

public:
    explicit SignInSheet(QWidget* parent = nullptr);

    std::function<void()> onLogin = [] {
    };
    std::function<void()> onRestart = [] {
    };
    std::function<void()> onCancel = [] {
    };

    QLineEdit* email() const { return email_; }
    QComboBox* region() const { return region_; }
    QLineEdit* code() const { return code_; }
    QLineEdit* password() const { return password_; }
    QCheckBox* cloudPairing() const { return cloudPairing_; }
    QLabel* loginStatus() const { return loginStatus_; }
    QPushButton* loginButton() const { return loginButton_; }
    QPushButton* startOverButton() const { return startOver_; }
    QPushButton* cancelButton() const { return cancel_; }

    // The status sentence, shown as plain text whatever it holds.
    void setStatus(const QString& text);
    // The login button's title; an "&" in it shows as itself.
    void setLoginTitle(const QString& title);
    QString loginTitle() const;

    // Closes the sheet for good (the controller ended the sign-in) without running onCancel.
    void dismiss();

    // Escape, the close button: runs onCancel.
    void reject() override;

private:
    QLineEdit* email_;
    QComboBox* region_;
    QLineEdit* code_;
    QLineEdit* password_;
    QCheckBox* cloudPairing_;
    QLabel* loginStatus_;
    QPushButton* loginButton_;
    QPushButton* startOver_;
    QPushButton* cancel_;
};

} // namespace nimbral
