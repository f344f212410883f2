#include "app/coordinator/sign_in/sign_in_flow.h"

#include "app/coordinator/devices/device_manager.h"
#include "app/coordinator/pairing/pairing_store.h"
#include "app/coordinator/sign_in/sign_in_flow_texts.h"

#include <QMap>
#include <QPointer>

#include <algorithm>
#include <utility>

namespace nimbral {
namespace {

using namespace sign_in_text;

QString flowText(const char* utf8) {
    return QString::fromUtf8(utf8);
}

// The longest e-mail the service takes, and the length from which any sign-in value is
// refused before it leaves the app, in UTF-8 bytes.
constexpr qsizetype kMaxEmailBytes = 511;
constexpr qsizetype kTooLongBytes = 8192;

} // namespace

SignInFlow::SignInFlow(Account account, DeviceManager& manager, PairingStore& store,
                       QObject* parent)
    : QObject(parent), account_(std::move(account)), manager_(manager), store_(store) {}

void SignInFlow::begin() {
    open_ = true;
    ++generation_;
    challenge_.reset();
    busy_ = false;
}

void SignInFlow::login(const QString& email, const QString& region, const QString& code,
                       const QString& password, bool cloud) {
    if (busy_ || !open_) {
        return;
    }
    AccountClient::Request request;
    const bool codeStep = challenge_.has_value();
    if (codeStep) {
        if (code.isEmpty() || password.isEmpty()) {
            emit statusChanged(flowText(kNeedCodeAndPassword));
            return;
        }
        request = {
            {QStringLiteral("Action"), QStringLiteral("complete")},
            {QStringLiteral("Email"), email_},
            {QStringLiteral("Region"), region_},
            {QStringLiteral("Challenge"), *challenge_},
            {QStringLiteral("Code"), code.trimmed()},
            {QStringLiteral("Password"), password},
            {QStringLiteral("Cloud"), cloud ? QStringLiteral("true") : QStringLiteral("false")}};
        // The password leaves the field as soon as it is in the request.
        emit passwordTaken();
    } else {
        email_ = email.trimmed();
        if (!email_.contains(QLatin1Char('@')) || email_.toUtf8().size() > kMaxEmailBytes) {
            emit statusChanged(flowText(kNeedEmail));
            return;
        }
        region_ = region.isEmpty() ? flowText(kGlobal) : region;
        request = {{QStringLiteral("Action"), QStringLiteral("begin")},
                   {QStringLiteral("Email"), email_},
                   {QStringLiteral("Region"), region_}};
    }
    const bool tooLong = std::any_of(request.cbegin(), request.cend(), [](const QString& value) {
        return value.toUtf8().size() >= kTooLongBytes;
    });
    if (tooLong) {
        emit statusChanged(flowText(kFieldTooLong));
        return;
    }

    busy_ = true;
    emit busyChanged(true);
    emit statusChanged(flowText(codeStep ? kSigningIn : kRequestingCode));

    cloud_ = request.value(QStringLiteral("Cloud")) == QLatin1String("true");
    QPointer<SignInFlow> self(this);
    const quint64 generation = generation_;
    account_(request, [self, generation](AccountReply reply) {
        // A reply belongs to the sign-in that sent it: after Cancel, or with a new one, it
        // is dropped.
        if (!self || !self->open_ || self->generation_ != generation) {
            return;
        }
        self->finish(reply);
    });
}

void SignInFlow::restart() {
    if (busy_ || !open_) {
        return;
    }
    challenge_.reset();
    emit emailStepShown();
    emit statusChanged(flowText(kRestarted));
}

void SignInFlow::cancel() {
    if (!open_) {
        return;
    }
    open_ = false;
    emit closed();
    challenge_.reset();
    busy_ = false;
}

void SignInFlow::finish(const AccountReply& reply) {
    busy_ = false;
    emit busyChanged(false);

    if (reply.error) {
        emit statusChanged(*reply.error);
        return;
    }
    if (reply.challenge) {
        challenge_ = *reply.challenge;
        emit codeStepShown();
        emit statusChanged(flowText(kEnterCode));
        return;
    }

    QList<PairedDevice> returned;
    for (const PairedDevice& device : reply.devices.value_or(QList<PairedDevice>())) {
        if (device.supported()) {
            returned.append(device);
        }
    }
    if (returned.isEmpty()) {
        emit statusChanged(flowText(kNoSupported));
        return;
    }
    // Merged by serial: a returned purifier replaces the paired one, the later of two
    // returned with one serial wins, and purifiers not returned stay paired.
    QMap<QString, PairedDevice> merged;
    for (const PairedDevice& device : manager_.paired()) {
        merged.insert(device.serial, device);
    }
    for (const PairedDevice& device : returned) {
        merged.insert(device.serial, device);
    }
    const QList<PairedDevice> pairing = merged.values(); // ascending by serial
    manager_.load(pairing);
    savePairing(manager_.paired());

    const bool remoteMissing =
        cloud_ && std::any_of(returned.cbegin(), returned.cend(),
                              [](const PairedDevice& device) { return !device.cloud; });
    cancel();
    emit paired(remoteMissing);
}

void SignInFlow::savePairing(const QList<PairedDevice>& devices) {
    QPointer<SignInFlow> self(this);
    store_.save(devices, [self](std::optional<PairingError> error) {
        if (!self) {
            return;
        }
        // A keyring failure does not undo the pairing of this run; the line says it will
        // not survive a restart.
        emit self->accountChanged(error ? flowText(kPairedForSession) + error->message
                                        : flowText(kPairedSecurely));
    });
}

} // namespace nimbral
