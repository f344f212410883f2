#pragma once

#include "core/history/air_history.h"
#include "core/history/air_history_store.h"
#include "core/model/device_snapshot.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QMap>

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

// All seven readings of the `i`th sample of a full history, the temperatures with the long
// fractions their conversion gives.
inline std::vector<std::pair<AirMetric, double>> allReadings(int i) {
    return {{AirMetric::pm25, i % 40},
            {AirMetric::pm10, i % 55},
            {AirMetric::temperature, (2950 + i % 30) / 10.0 - 273.15},
            {AirMetric::humidity, 30 + i % 40},
            {AirMetric::voc, (i % 30) / 10.0},
            {AirMetric::nitrogenDioxide, (i % 20) / 10.0},
            {AirMetric::formaldehyde, (i % 50) / 1000.0}};
}

// A full history as a purifier fills it: 10,080 samples of all seven readings, eight seconds
// apart up to `newest`, the temperatures with the long fractions their conversion gives.
inline AirHistory fullHistory(double newest) {
    std::vector<SampleShape> shapes;
    for (int i = 10'079; i >= 0; --i) {
        shapes.push_back({newest - 8.0 * i, allReadings(i)});
    }
    return historyOf(shapes);
}

// A history as thirty days of recording leave it: a sample a minute over the last day and
// one per five minutes before, up to `newest`, each with all seven readings (9,793 samples,
// about 1.47 MB in the file).
inline AirHistory thirtyDayHistory(double newest) {
    std::vector<SampleShape> shapes;
    const auto add = [&](double date) {
        shapes.push_back({date, allReadings(static_cast<int>(shapes.size()))});
    };
    for (double age = AirHistory::kHorizon; age > AirHistory::kFullResolution; age -= 300.0) {
        add(newest - age);
    }
    for (double age = AirHistory::kFullResolution; age >= 0.0; age -= 60.0) {
        add(newest - age);
    }
    return historyOf(shapes);
}

// As many copies of `history` under distinct serials as the history file holds.
inline QMap<QString, AirHistory> historiesNearTheCap(const AirHistory& history) {
    const qint64 each = AirHistoryStore::encode({{QStringLiteral("X"), history}}).size();
    QMap<QString, AirHistory> histories;
    for (qint64 i = 0; i < AirHistoryStore::kMaximumBytes / each; ++i) {
        histories.insert(QStringLiteral("NK6-EU-%1").arg(i, 7, 10, QLatin1Char('0')), history);
    }
    return histories;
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
