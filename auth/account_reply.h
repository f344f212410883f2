#pragma once

#include "core/model/paired_device.h"

#include <QList>
#include <QString>

#include <optional>

namespace nimbral {

// The one reply of a sign-in step: exactly one field is set. `challenge` after a begin
// step, `devices` (possibly empty) after a complete step, `error` (one sentence for the
// user) after any failure.
struct AccountReply {
    std::optional<QString> challenge;
    std::optional<QList<PairedDevice>> devices;
    std::optional<QString> error;

    static AccountReply withChallenge(QString challenge);
    static AccountReply withDevices(QList<PairedDevice> devices);
    static AccountReply withError(QString sentence);
};

} // namespace nimbral
