#pragma once

#include "core/history/air_history.h"
#include "core/model/device_snapshot.h"

#include <QJsonArray>
#include <QJsonObject>

#include <utility>
#include <vector>

namespace nimbral::test {

// A hand-made sample: its date in seconds since 1970 and its readings.
struct SampleShape {
    double date;
    std::vector<std::pair<AirMetric, double>> values;
};

inline QJsonObject historyJson(const std::vector<SampleShape>& shapes) {
    QJsonArray samples;
    for (const SampleShape& shape : shapes) {
        QJsonArray values;
        for (const auto& [metric, reading] : shape.values) {
            values.append(rawValue(metric));
            values.append(reading);
        }
        samples.append(QJsonObject{{QStringLiteral("date"), shape.date * 1000.0},
                                   {QStringLiteral("values"), values}});
    }
    return QJsonObject{{QStringLiteral("samples"), samples}};
}

// Samples can only be made by recording or decoding; tests decode their hand-made lists.
inline AirHistory historyOf(const std::vector<SampleShape>& shapes) {
    return AirHistory::fromJson(historyJson(shapes));
}

inline std::vector<double> datesOf(const AirHistory& history) {
    std::vector<double> dates;
    for (const AirSample& sample : history.samples()) {
        dates.push_back(sample.date());
    }
    return dates;
}

// A connected snapshot whose sensors were observed at `sensorsAt`.
inline DeviceSnapshot sensorSnapshot(double sensorsAt, QMap<QString, QString> sensors,
                                     QString id = QStringLiteral("NK6-EU-AAA0001A")) {
    DeviceSnapshot snapshot(std::move(id), QStringLiteral("Bedroom"));
    snapshot.connected = true;
    snapshot.sensorsAt = sensorsAt;
    snapshot.stateAt = sensorsAt;
    snapshot.sensors = std::move(sensors);
    return snapshot;
}

} // namespace nimbral::test
