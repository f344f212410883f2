#pragma once

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace nimbral {

// The sign-in sheet: e-mail and region, then the e-mailed code and the account password,
// with a status line and the note on what is sent and saved. It decides nothing itself: it
// reports its buttons with the fields' values, and the sign-in's outcome sets its step, busy
// state and status. Escape and the window's close button report cancelled(), as the Cancel
// button does; the sheet then stays open until it is dismissed.
//
// A new sheet is made for each sign-in; it is window-modal on the main window.
class SignInSheet final : public QDialog {
    Q_OBJECT

public:
    explicit SignInSheet(QWidget* parent = nullptr);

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

    // The e-mail step: e-mail and region open, code and password closed (a new sheet's).
    void showEmailStep();
    // The code step: code and password open, the code field focused.
    void showCodeStep();
    // While a step runs the login button is off, and so are the e-mail and region.
    void setBusy(bool busy);
    void clearPassword();
    // Clears the code and the password.
    void clearSecrets();

    // Closes the sheet for good (the sign-in ended) without reporting cancelled().
    void dismiss();

    // Escape, the close button: reports cancelled().
    void reject() override;

signals:
    // The login button, with what the fields hold.
    void loginRequested(const QString& email, const QString& region, const QString& code,
                        const QString& password, bool cloud);
    void restartRequested();
    void cancelled();

private:
    bool codeStep_ = false;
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
