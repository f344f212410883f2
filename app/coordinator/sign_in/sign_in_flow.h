#pragma once

#include "auth/account_client.h"
#include "auth/account_reply.h"
#include "core/model/paired_device.h"

#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace nimbral {

class DeviceManager;
class PairingStore;

// One sign-in at a time: the e-mail step asks the account service for a code, the code step
// signs in with the code and the password and pairs the purifiers returned, merged into
// those already paired, and stores the pairing. It holds what the steps need (the challenge
// of the code step, the e-mail and region sent, whether a step runs) and tells what the sheet
// should show through its signals; it never sees the sheet. Each sign-in gets a new
// generation, so that a late reply finds out whether the sign-in that sent it is still the
// open one. Main thread only.
class SignInFlow final : public QObject {
    Q_OBJECT

public:
    // Runs one account step; `done` is called once, never from inside the call.
    using Account = std::function<void(const AccountClient::Request& request,
                                       std::function<void(AccountReply)> done)>;

    // `manager` and `store` must outlive this object.
    SignInFlow(Account account, DeviceManager& manager, PairingStore& store,
               QObject* parent = nullptr);

    // Whether a sign-in is open, a step runs, and the challenge of the code step (its
    // presence means the code step).
    bool isOpen() const { return open_; }
    bool busy() const { return busy_; }
    const std::optional<QString>& challenge() const { return challenge_; }
    // The region the e-mail step sent.
    const QString& region() const { return region_; }

    // A new sign-in at the e-mail step.
    void begin();
    // The login button, with the sheet's fields: the e-mail step reads the e-mail and
    // region, the code step the code, the password and the cloud choice.
    void login(const QString& email, const QString& region, const QString& code,
               const QString& password, bool cloud);
    // Back to the e-mail step; nothing while a step runs.
    void restart();
    // Ends the sign-in; a reply still on its way is dropped.
    void cancel();
    // Stores the pairing; the account line follows the outcome.
    void savePairing(const QList<PairedDevice>& devices);

signals:
    // The sheet's status line.
    void statusChanged(const QString& status);
    // A step started or ended.
    void busyChanged(bool busy);
    // The sheet goes to the e-mail step, its code and password cleared (a restart).
    void emailStepShown();
    // The sheet goes to the code step.
    void codeStepShown();
    // The password is in a request: the field is cleared.
    void passwordTaken();
    // The sign-in ended: the sheet clears its secrets and closes.
    void closed();
    // Purifiers were paired (after closed()); `remoteMissing` when cloud access was asked
    // for and one of them came without it.
    void paired(bool remoteMissing);
    // The account line after the pairing was stored, or not.
    void accountChanged(const QString& line);

private:
    void finish(const AccountReply& reply);

    Account account_;
    DeviceManager& manager_;
    PairingStore& store_;
    bool open_ = false;
    std::optional<QString> challenge_;
    QString email_;
    QString region_;
    bool busy_ = false;
    quint64 generation_ = 0;
    // Whether the running step asked for cloud credentials.
    bool cloud_ = false;
};

} // namespace nimbral
