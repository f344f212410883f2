#pragma once

#include "app/coordinator/pairing/pairing_store.h"

#include <QObject>
#include <QString>

#include <memory>

namespace nimbral {

// The pairing in the desktop's keyring through QtKeychain (the Secret Service: gnome-keyring,
// KWallet): one item of the service "local.quillbeam.devices" under the key
// "paired-purifiers", holding the JSON array of the purifiers as UTF-8 text. The insecure
// plain-file fallback stays off: with no keyring the pairing is not stored at all.
//
// A missing item is an empty pairing. Every other keyring error, a collection left locked
// included, is a PairingError with the QtKeychain error number (0 for an item without data),
// never "nothing paired", so that a sign-in is not mistaken as the first. An item that does
// not decode is reported and left as it is, for a sign-in to replace.
class KeyringPairingStore final : public PairingStore {
public:
    static constexpr const char* kService = "local.quillbeam.devices";
    static constexpr const char* kKey = "paired-purifiers";

    KeyringPairingStore();
    ~KeyringPairingStore() override;

    void load(std::function<void(PairingLoad)> done) override;
    void save(const QList<PairedDevice>& devices,
              std::function<void(std::optional<PairingError>)> done) override;
    void remove(std::function<void(std::optional<PairingError>)> done) override;

    // The stored text of a pairing, and its reading (throws JsonDecodeError).
    static QString encode(const QList<PairedDevice>& devices);
    static QList<PairedDevice> decode(const QString& text);

private:
    // Parent of the running jobs: destroying the store drops them and their callbacks.
    std::unique_ptr<QObject> jobs_;
};

} // namespace nimbral
