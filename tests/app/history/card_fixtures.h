#pragma once

#include "core/model/device_snapshot.h"

#include <QMap>
#include <QString>

namespace nimbral::test {

inline const QString kSerial = QStringLiteral("NK6-EU-AAA0001A");

// A connected purifier's snapshot whose state and sensor data were reported `age` seconds
// before `now`, each key then too.
inline DeviceSnapshot purifierSnapshot(double now, const QMap<QString, QString>& state,
                                       const QMap<QString, QString>& sensors = {},
                                       double age = 5.0) {
    DeviceSnapshot snapshot(kSerial, QStringLiteral("Bedroom"));
    snapshot.connected = true;
    snapshot.state = state;
    snapshot.sensors = sensors;
    snapshot.stateAt = now - age;
    snapshot.sensorsAt = now - age;
    for (auto it = state.begin(); it != state.end(); ++it) {
        snapshot.stateObservedAt.insert(it.key(), now - age);
    }
    for (auto it = sensors.begin(); it != sensors.end(); ++it) {
        snapshot.sensorObservedAt.insert(it.key(), now - age);
    }
    return snapshot;
}

} // namespace nimbral::test
