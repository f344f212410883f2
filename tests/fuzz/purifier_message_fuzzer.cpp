// Feeds what a purifier publishes on its status topic into a device session, and reads the
// snapshot that results the way the app, the alerts, the quick controls and the bridge do.
//
// Input: one payload per line, each delivered as a PUBLISH on the status topic through the
// link's delivery rules. The clock moves one second per message; after each message a
// change request of a fixed rota is submitted, so that the checks against reported values
// and the confirmation by reported values are reached. Besides the sanitizers' checks it
// holds the session to: every completion runs exactly once, every reading is finite and
// within its plausible range, and the snapshot written as JSON reads back unchanged.
#include "core/alerts/air_alert_evaluator.h"
#include "core/calendar/calendar.h"
#include "core/link/mqtt_packets.h"
#include "core/link/purifier_transport.h"
#include "core/model/air_metric.h"
#include "core/presets/control_preset.h"
#include "core/session/device_session.h"
#include "core/tracking/control_invalidation.h"
#include "core/util/clock.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

using namespace nimbral;

namespace {

void require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

class FixedClock final : public Clock {
public:
    double wall = 0;
    double wallNow() const override { return wall; }
    double monotonicNow() const override { return wall; }
    double boottimeNow() const override { return wall; }
};

// Holds tasks without running them: the deadlines of a session are not what this reaches.
class HeldTasks final : public TaskScheduler {
public:
    TaskId schedule(double, std::function<void()> task) override {
        tasks_.push_back(std::move(task));
        return tasks_.size();
    }
    void cancel(TaskId) override {}
    void clear() { tasks_.clear(); }

private:
    std::vector<std::function<void()>> tasks_;
};

// A link with nothing underneath: the fuzzer plays the purifier through its callbacks.
class SilentLink final : public PurifierTransport {
public:
    void connect(const QString&, const QString&, const QString&, const QString&,
                 std::uint16_t) override {}
    void disconnect() override { onReady(false); }
    void refresh() override {}
    void set(const QMap<QString, QString>&) override {}
};

const QByteArray kTopic = QByteArrayLiteral("438/NK6-EU-AAA0001A/status/current");

QByteArray publishBody(const QByteArray& payload) {
    QByteArray body;
    body.append(static_cast<char>(kTopic.size() >> 8));
    body.append(static_cast<char>(kTopic.size() & 0xFF));
    body.append(kTopic);
    body.append(payload);
    return body;
}

QList<ControlRequest> rota() {
    const QJsonArray list = QJsonDocument::fromJson(R"([
        {"action": "set_power", "enabled": true},
        {"action": "set_fan_speed", "speed": 4},
        {"action": "set_night_mode", "enabled": true},
        {"action": "set_oscillation", "enabled": false},
        {"action": "set_oscillation_angles", "angleLow": 45, "angleHigh": 315},
        {"action": "set_sleep_timer", "minutes": 120},
        {"action": "set_front_airflow", "enabled": true}
    ])")
                                .array();
    QList<ControlRequest> requests;
    for (const QJsonValue& request : list) {
        requests.append(ControlRequest::fromJson(request));
        requests.last().deviceID = QStringLiteral("NK6-EU-AAA0001A");
    }
    return requests;
}

// What the windows, the menu and the quick controls read after every report.
void readDerived(const DeviceSnapshot& snapshot, double at) {
    snapshot.staleAt(at);
    snapshot.sensorsStaleAt(at);
    snapshot.power();
    snapshot.autoMode();
    snapshot.speed();
    if (const std::optional<std::int64_t> minutes = snapshot.timerMinutesAt(at)) {
        require(*minutes >= 0 && *minutes <= 540);
    }
    for (const AirMetric metric : kAllAirMetrics) {
        if (const std::optional<double> value = metricValue(metric, snapshot, at)) {
            require(std::isfinite(*value));
        }
    }
    // Every entry a finite number; none below zero but the temperature, which may be below
    // freezing (readings outside -40 to 80 °C are dropped).
    const QJsonObject quality = snapshot.airQuality(at);
    for (auto it = quality.begin(); it != quality.end(); ++it) {
        const bool temperature = it.key() == QStringLiteral("temperature_celsius");
        const double value = it.value().toDouble();
        require(it.value().isDouble() && std::isfinite(value) &&
                (temperature ? value >= -40.0 && value <= 80.0 : value >= 0.0));
    }
    for (const QString& kind : ControlInvalidation::kinds()) {
        ControlInvalidation::valueOf(snapshot, kind, at);
    }
}

// What the rest of the app does with the snapshot the reports built up.
void readSnapshot(const DeviceSnapshot& snapshot, double now) {
    for (const double at : {now, now + 89.0, now + 91.0}) {
        readDerived(snapshot, at);
    }

    if (const std::optional<ControlPreset> preset =
            ControlPreset::capture(QStringLiteral("Evening"), snapshot)) {
        require(preset->valid());
        preset->summary();
    }

    static const Calendar calendar("Europe/Berlin");
    AirAlertSettings settings;
    settings.particles = true;
    settings.filters = true;
    settings.quietHours = false;
    settings.sustainedMinutes = 0;
    AirAlertEvaluator evaluator;
    evaluator.evaluate(snapshot, settings, now, calendar);

    // What the bridge carries to the companions reads back as the same stored fields.
    const QByteArray written = QJsonDocument(snapshot.toJson()).toJson(QJsonDocument::Compact);
    const DeviceSnapshot read = DeviceSnapshot::fromJson(QJsonDocument::fromJson(written).object());
    require(read == snapshot);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static FixedClock clock;
    static const ScopedClock installed(clock);
    static HeldTasks tasks;
    static const QList<ControlRequest> requests = rota();

    const QList<QByteArray> lines =
        QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)).split('\n');
    if (lines.size() > 32) {
        return 0;
    }
    clock.wall = 1'800'000'000.25;

    auto link = std::make_unique<SilentLink>();
    SilentLink* purifier = link.get();
    const PairedDevice device(QStringLiteral("NK6-EU-AAA0001A"), QStringLiteral("Bedroom"),
                              QStringLiteral("438"), QStringLiteral("pw"));
    std::shared_ptr<DeviceSession> session =
        DeviceSession::create(device, std::move(link), 10.0, QStringLiteral("local"), tasks);
    int waiting = 0;
    int answered = 0;
    purifier->onReady(true);

    for (qsizetype i = 0; i < lines.size(); ++i) {
        const ReceivedPublish delivery = readPublish(0x30, publishBody(lines[i]), kTopic);
        if (delivery.message) {
            purifier->onMessage(*delivery.message);
        }
        clock.wall += 1.0;
        ++waiting;
        session->submit(requests[i % requests.size()], [&answered](const ControlReply& reply) {
            ++answered;
            if (reply.devices) {
                require(reply.devices->size() == 1);
            }
        });
        readDerived(session->snapshot(), clock.wall);
    }
    readSnapshot(session->snapshot(), clock.wall);

    // Dropping the session answers whatever still waits.
    session.reset();
    tasks.clear();
    require(answered == waiting);
    return 0;
}
