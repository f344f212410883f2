#pragma once

#include "core/model/control_reply.h"
#include "core/model/device_snapshot.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

namespace nimbral::test {

// The paired purifier of the controls' tests.
inline const QString kSerial = QStringLiteral("NK6-EU-ABC1234A");
// The unit and the no-reading dash as the controls print them (UTF-8).
inline const QByteArray kMicrograms = " \xc2\xb5g/m\xc2\xb3";
inline const QByteArray kDash = "\xe2\x80\x94";

// A connected purifier whose state and sensor data were reported `age` seconds before
// `now`.
inline DeviceSnapshot reportingSnapshot(const QString& id, const QString& name,
                                        QMap<QString, QString> state,
                                        QMap<QString, QString> sensors, double now,
                                        double age = 5.0) {
    DeviceSnapshot snapshot(id, name);
    snapshot.connected = true;
    snapshot.status = QStringLiteral("Connected locally");
    snapshot.state = std::move(state);
    snapshot.sensors = std::move(sensors);
    snapshot.stateAt = now - age;
    snapshot.sensorsAt = now - age;
    return snapshot;
}

inline ControlReply devicesReply(QList<DeviceSnapshot> devices) {
    return ControlReply{std::move(devices), std::nullopt, std::nullopt};
}

} // namespace nimbral::test
