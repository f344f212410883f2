#pragma once

#include "core/model/control_error.h"
#include "core/model/device_snapshot.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace nimbral {

// The answer to a control request: the snapshots that answer it, why it failed, and a
// sentence for the user. Any of the three may be absent; {} is a valid reply.
struct ControlReply {
    std::optional<QList<DeviceSnapshot>> devices;
    std::optional<ControlError> error;
    std::optional<QString> message;

    static ControlReply failure(ControlError error, std::optional<QString> message = std::nullopt) {
        return ControlReply{std::nullopt, error, std::move(message)};
    }

    QJsonObject toJson(DateCoding coding = DateCoding::Seconds2001) const;
    static ControlReply fromJson(const QJsonValue& value,
                                 DateCoding coding = DateCoding::Seconds2001); // throws

    friend bool operator==(const ControlReply&, const ControlReply&) = default;
};

} // namespace nimbral
