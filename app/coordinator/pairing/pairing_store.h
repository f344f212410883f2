#pragma once

#include "core/model/paired_device.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace nimbral {

// Why the stored pairing could not be read, written or deleted: a keyring failure with its
// error number, or an item that does not decode. `message` is the sentence for the account
// line; nothing of the item itself is ever in it.
struct PairingError {
    int code = 0;
    QString message;
};

// The outcome of reading the pairing: the purifiers (empty when nothing was ever stored), or
// the error.
struct PairingLoad {
    std::optional<QList<PairedDevice>> devices;
    std::optional<PairingError> error;
};

// Where the pairing lives: every paired purifier with its local and cloud credentials, the
// app's only secret data. The pairing is one item; it is never kept in a file or in the
// settings.
//
// Promises every implementation keeps: each operation returns at once and calls its `done`
// exactly once, later, on the main thread (never from inside the call); operations finish in
// the order they were started; a store destroyed before an operation finished calls nothing.
class PairingStore {
public:
    virtual ~PairingStore() = default;

    virtual void load(std::function<void(PairingLoad)> done) = 0;
    // Replaces the stored list (an empty list is stored as such, not deleted).
    virtual void save(const QList<PairedDevice>& devices,
                      std::function<void(std::optional<PairingError>)> done) = 0;
    // Deletes the item; deleting an item that does not exist succeeds.
    virtual void remove(std::function<void(std::optional<PairingError>)> done) = 0;
};

} // namespace nimbral
