/*
 * Writes and reads a ControlReply as a JSON object, leaving out each absent field on write, so a
 * reply with nothing set writes {} and reads back equal.
 */
#include "core/model/control_reply.h"

#include "core/util/json_fields.h"

#include <QJsonArray>

namespace nimbral {

QJsonObject ControlReply::toJson(DateCoding coding) const {
    QJsonObject o;
    if (devices) {
        QJsonArray array;
        for (const DeviceSnapshot& snapshot : *devices) {
            // Every snapshot is written in the same date coding, and the reader must pass that
            // coding to fromJson.
            array.append(snapshot.toJson(coding));
        }
        o.insert(QStringLiteral("devices"), array);
    }
    if (error) {
        o.insert(QStringLiteral("error"), nimbral::toJson(*error));
    }
    if (message) {
        o.insert(QStringLiteral("message"), *message);
    }
    return o;
}

ControlReply ControlReply::fromJson(const QJsonValue& value, DateCoding coding) {
    const QJsonObject o = json::toObject(value, QStringLiteral("reply"));
    ControlReply reply;
    if (const std::optional<QJsonArray> array = json::optionalArray(o, "devices")) {
        QList<DeviceSnapshot> snapshots;
        for (const QJsonValue& element : *array) {
            snapshots.append(DeviceSnapshot::fromJson(element, coding));
        }
        reply.devices = snapshots;
    }
    const QJsonValue error = o.value(QStringLiteral("error"));
    // An explicit null error reads the same as a missing one; any text outside the six names
    // throws.
    if (!error.isUndefined() && !error.isNull()) {
        reply.error = controlErrorFromJson(error);
    }
    reply.message = json::optionalString(o, "message");
    return reply;
}

} // namespace nimbral
