/*
 * Stores the pairing list as one keyring item through QtKeychain jobs and reports each outcome
 * asynchronously. Every job is parented to jobs_ and deletes itself after finishing, and its
 * finished handler uses jobs_ as context, so destroying the store drops pending callbacks. A read
 * answered with "entry not found" is double-checked against the Secret Service before it counts as
 * an empty pairing. Every other outcome becomes a PairingLoad or an optional PairingError, which
 * is handed to `done` on a later event-loop turn.
 */
#include "app/coordinator/pairing/keyring_pairing_store.h"

#include "app/coordinator/coordinator_log.h"
#include "app/coordinator/pairing/pairing_texts.h"
#include "app/coordinator/pairing/secret_service_check.h"
#include "core/util/json_fields.h"

#include <QJsonDocument>
#include <QJsonParseError>

#include <qt6keychain/keychain.h>

namespace nimbral {

namespace {

// Pairs a QtKeychain error number with the user-facing sentence. 0 stands in where the keyring
// gave no number, as for an item holding no data.
PairingError keyringError(int code) {
    return PairingError{code, pairing_texts::keyringFailed(code)};
}

// Hands a result to `done` on a later turn of the event loop: a job that fails at once
// (no keyring backend) reports from inside start().
template <typename Result>
void deliverLater(QObject* context, std::function<void(Result)> done, Result result) {
    // Queuing on `context` means the callback never runs once the store's job parent has been
    // destroyed.
    QMetaObject::invokeMethod(
        context,
        [done = std::move(done), result = std::move(result)]() mutable { done(std::move(result)); },
        Qt::QueuedConnection);
}

template <typename Job> Job* makeJob(QObject* parent) {
    // Every job addresses the same service and key, so load, save and remove all act on the one
    // pairing item.
    auto* job = new Job(QString::fromLatin1(KeyringPairingStore::kService), parent);
    job->setKey(QString::fromLatin1(KeyringPairingStore::kKey));
    // The job frees itself after finished is emitted, so nothing else has to delete it.
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    return job;
}

} // namespace

KeyringPairingStore::KeyringPairingStore() : jobs_(std::make_unique<QObject>()) {}

KeyringPairingStore::~KeyringPairingStore() = default;

QString KeyringPairingStore::encode(const QList<PairedDevice>& devices) {
    return QString::fromUtf8(
        QJsonDocument(PairedDevice::listToJson(devices)).toJson(QJsonDocument::Compact));
}

QList<PairedDevice> KeyringPairingStore::decode(const QString& text) {
    QJsonParseError parseError;
    QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &parseError);
    // A parse failure and a non-array document both throw JsonDecodeError, so the caller handles
    // one error type for both.
    if (parseError.error != QJsonParseError::NoError) {
        throw JsonDecodeError(QStringLiteral("the pairing is not JSON: ") +
                              parseError.errorString());
    }
    if (!document.isArray()) {
        throw JsonDecodeError(QStringLiteral("the pairing is not a JSON array"));
    }
    return PairedDevice::listFromJson(document.array());
}

void KeyringPairingStore::load(std::function<void(PairingLoad)> done) {
    auto* job = makeJob<QKeychain::ReadPasswordJob>(jobs_.get());
    QObject::connect(job, &QKeychain::Job::finished, jobs_.get(),
                     [context = jobs_.get(), done = std::move(done)](QKeychain::Job* finished) {
                         auto* read = static_cast<QKeychain::ReadPasswordJob*>(finished);
                         PairingLoad result;
                         // Not-found is ambiguous, so the answer is deferred to
                         // SecretServiceCheck. Its callback builds either an error or an empty
                         // list and calls `done` directly, since that check already answers on a
                         // later turn.
                         if (read->error() == QKeychain::EntryNotFound) {
                             SecretServiceCheck::confirmNothingStored(
                                 context, QString::fromLatin1(kService), QString::fromLatin1(kKey),
                                 [done](std::optional<int> error) {
                                     PairingLoad nothing;
                                     if (error) {
                                         nothing.error = keyringError(*error);
                                     } else {
                                         nothing.devices = QList<PairedDevice>();
                                     }
                                     done(std::move(nothing));
                                 });
                             return;
                         }
                         if (read->error() != QKeychain::NoError) {
                             qCWarning(lcKeyring).noquote()
                                 << "Reading the pairing failed:" << read->error()
                                 << read->errorString();
                             result.error = keyringError(read->error());
                         } else if (read->binaryData().isEmpty()) {
                             qCWarning(lcKeyring) << "The pairing item holds no data";
                             result.error = keyringError(0);
                         } else {
                             try {
                                 result.devices = decode(read->textData());
                             } catch (const JsonDecodeError& error) {
                                 // The decoder names the faulty key or type, never a
                                 // stored value, so its detail may go to the log.
                                 qCWarning(lcKeyring).noquote()
                                     << "The pairing item does not decode:" << error.what();
                                 result.error = PairingError{0, pairing_texts::unreadable()};
                             }
                         }
                         deliverLater(context, done, std::move(result));
                     });
    job->start();
}

void KeyringPairingStore::save(const QList<PairedDevice>& devices,
                               std::function<void(std::optional<PairingError>)> done) {
    auto* job = makeJob<QKeychain::WritePasswordJob>(jobs_.get());
    // The whole list is written as compact JSON, replacing whatever the item held.
    job->setTextData(encode(devices));
    QObject::connect(job, &QKeychain::Job::finished, jobs_.get(),
                     [context = jobs_.get(), done = std::move(done)](QKeychain::Job* finished) {
                         if (finished->error() != QKeychain::NoError) {
                             qCWarning(lcKeyring).noquote()
                                 << "Writing the pairing failed:" << finished->error()
                                 << finished->errorString();
                             // The template argument is spelled out because Result would otherwise
                             // be deduced as PairingError from the value, conflicting with done's
                             // optional parameter.
                             deliverLater<std::optional<PairingError>>(
                                 context, done, keyringError(finished->error()));
                             return;
                         }
                         deliverLater<std::optional<PairingError>>(context, done, std::nullopt);
                     });
    job->start();
}

void KeyringPairingStore::remove(std::function<void(std::optional<PairingError>)> done) {
    auto* job = makeJob<QKeychain::DeletePasswordJob>(jobs_.get());
    QObject::connect(
        job, &QKeychain::Job::finished, jobs_.get(),
        [context = jobs_.get(), done = std::move(done)](QKeychain::Job* finished) {
            QKeychain::Error error = finished->error();
            // EntryNotFound counts as success, so removing a pairing that was never stored is not
            // an error.
            if (error != QKeychain::NoError && error != QKeychain::EntryNotFound) {
                qCWarning(lcKeyring).noquote()
                    << "Deleting the pairing failed:" << error << finished->errorString();
                deliverLater<std::optional<PairingError>>(context, done, keyringError(error));
                return;
            }
            deliverLater<std::optional<PairingError>>(context, done, std::nullopt);
        });
    job->start();
}

} // namespace nimbral
