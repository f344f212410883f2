/*
 * Drives a libmosquitto client for the test. start creates the client, registers static callbacks
 * that get this object back as userdata, connects, starts libmosquitto's network thread, and then
 * blocks on changed_ until onSubscribe sets subscribed_. Commands arrive on that network thread,
 * are parsed as JSON objects and handled under mutex_. The same mutex guards the behaviour,
 * ignored keys, state, sensors and command log that the test thread reads or sets. Replies are
 * published from inside the callback with mutex_ held.
 */
#include "tests/support/simulated_purifier.h"

#include "core/util/dates.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

#include <mosquitto.h>

#include <chrono>
#include <mutex>

namespace nimbral::test {
namespace {

// mosquitto_lib_init runs once per process, however many purifiers are created.
void initLibrary() {
    static std::once_flag once;
    std::call_once(once, [] { mosquitto_lib_init(); });
}

// Each pair becomes a JSON string member; an empty map gives {}.
QJsonObject toObject(const QMap<QString, QString>& map) {
    QJsonObject object;
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        object.insert(it.key(), it.value());
    }
    return object;
}

QString now() {
    // Whole seconds since the epoch, passed to formatIso8601 as a double.
    return formatIso8601(static_cast<double>(QDateTime::currentSecsSinceEpoch()));
}

} // namespace

SimulatedPurifier::SimulatedPurifier(Options options) : options_(std::move(options)) {
    initLibrary();
}

SimulatedPurifier::~SimulatedPurifier() {
    // The network thread is stopped before mosquitto_destroy, so no callback can touch a destroyed
    // client or this object.
    if (client_ != nullptr) {
        mosquitto_disconnect(client_);
        mosquitto_loop_stop(client_, true);
        mosquitto_destroy(client_);
    }
}

bool SimulatedPurifier::start(int timeoutMs) {
    // A purifier's own client identifier; anything unique serves.
    const QByteArray id = QStringLiteral("purifier-%1").arg(options_.serial).toUtf8();
    // Passing this as userdata is what lets each static callback cast back to its purifier; true
    // asks for a clean session.
    client_ = mosquitto_new(id.constData(), true, this);
    if (client_ == nullptr) {
        return false;
    }
    // Answers go out at once, as a purifier on the same network would send them.
    mosquitto_int_option(client_, MOSQ_OPT_TCP_NODELAY, 1);
    mosquitto_connect_callback_set(client_, &SimulatedPurifier::onConnect);
    mosquitto_subscribe_callback_set(client_, &SimulatedPurifier::onSubscribe);
    mosquitto_message_callback_set(client_, &SimulatedPurifier::onMessage);
    const QByteArray user = options_.serial.toUtf8();
    const QByteArray password = options_.password.toUtf8();
    mosquitto_username_pw_set(client_, user.constData(), password.constData());
    const QByteArray host = options_.host.toUtf8();
    // Uses a keepalive of 30 seconds. When connecting or starting the loop fails, client_ is
    // already set, so the destructor still disconnects and destroys it.
    if (mosquitto_connect(client_, host.constData(), options_.port, 30) != MOSQ_ERR_SUCCESS ||
        mosquitto_loop_start(client_) != MOSQ_ERR_SUCCESS) {
        return false;
    }
    // The predicate covers a subscription granted before the wait starts and also spurious
    // wakeups; when the timeout passes first, the result is false.
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                             [this] { return subscribed_; });
}

void SimulatedPurifier::onConnect(mosquitto* client, void* self, int result) {
    // A refused connection subscribes to nothing, so start runs until its timeout.
    if (result != 0) {
        return;
    }
    const QByteArray topic = static_cast<SimulatedPurifier*>(self)->commandTopic().toUtf8();
    // Runs after every successful connect and asks for QoS 1 on the command topic.
    mosquitto_subscribe(client, nullptr, topic.constData(), 1);
}

// Any SUBACK counts; the granted QoS values are not looked at.
void SimulatedPurifier::onSubscribe(mosquitto*, void* self, int, int, const int*) {
    auto* purifier = static_cast<SimulatedPurifier*>(self);
    std::lock_guard lock(purifier->mutex_);
    purifier->subscribed_ = true;
    purifier->changed_.notify_all();
}

void SimulatedPurifier::onMessage(mosquitto*, void* self, const mosquitto_message* message) {
    // The payload is not NUL-terminated, so its length is passed explicitly. A payload that is not
    // a JSON object is dropped without being recorded.
    const QByteArray payload(static_cast<const char*>(message->payload), message->payloadlen);
    const QJsonDocument document = QJsonDocument::fromJson(payload);
    if (document.isObject()) {
        static_cast<SimulatedPurifier*>(self)->handleCommand(document.object());
    }
}

void SimulatedPurifier::handleCommand(const QJsonObject& command) {
    std::lock_guard lock(mutex_);
    // Every object command is recorded before the behaviour is checked, including under Silent and
    // for names that get no answer.
    commands_.append(command);
    changed_.notify_all();
    if (behaviour_ == Behaviour::Silent) {
        return;
    }
    const QString name = command.value(QStringLiteral("msg")).toString();
    if (name == QStringLiteral("REQUEST-CURRENT-STATE")) {
        publishLocked({{QStringLiteral("msg"), QStringLiteral("CURRENT-STATE")},
                       {QStringLiteral("time"), now()},
                       {QStringLiteral("product-state"), toObject(options_.state)}});
    } else if (name == QStringLiteral("REQUEST-PRODUCT-ENVIRONMENT-CURRENT-SENSOR-DATA")) {
        publishLocked({{QStringLiteral("msg"), QStringLiteral("ENVIRONMENTAL-CURRENT-SENSOR-DATA")},
                       {QStringLiteral("time"), now()},
                       {QStringLiteral("data"), toObject(options_.sensors)}});
    } else if (name == QStringLiteral("STATE-SET")) {
        // Snapshot of the state before the change, used to fill the first element of each [before,
        // after] pair.
        const QMap<QString, QString> before = options_.state;
        const QJsonObject data = command.value(QStringLiteral("data")).toObject();
        // Under Ignore the state stays as it was, but the STATE-CHANGE below is still published.
        if (behaviour_ != Behaviour::Ignore) {
            for (auto it = data.begin(); it != data.end(); ++it) {
                if (behaviour_ == Behaviour::ApplyPartly && ignoredKeys_.contains(it.key())) {
                    continue;
                }
                // toString gives an empty string for a JSON value that is not a string, so such a
                // value is stored as "".
                options_.state.insert(it.key(), it.value().toString());
            }
        }
        QJsonObject changes;
        for (auto it = options_.state.cbegin(); it != options_.state.cend(); ++it) {
            // Every state key is reported, changed or not. A key that is new in this STATE-SET has
            // no before value and reports [after, after]. Example: state {fmod: OFF} with data
            // {fmod: FAN, x: 1s} under Apply gives {fmod: [OFF, FAN], x: [1s, 1s]}.
            changes.insert(it.key(), QJsonArray{before.value(it.key(), it.value()), it.value()});
        }
        publishLocked({{QStringLiteral("msg"), QStringLiteral("STATE-CHANGE")},
                       {QStringLiteral("time"), now()},
                       {QStringLiteral("product-state"), changes}});
    }
}

// The caller must already hold mutex_. Messages go out as compact JSON at QoS 1 and are not
// retained.
void SimulatedPurifier::publishLocked(const QJsonObject& message) {
    const QByteArray topic = statusTopic().toUtf8();
    const QByteArray payload = QJsonDocument(message).toJson(QJsonDocument::Compact);
    mosquitto_publish(client_, nullptr, topic.constData(), static_cast<int>(payload.size()),
                      payload.constData(), 1, false);
}

// Returns false only while no client has been created; once start has made one, the result is true
// even if the client is disconnected.
bool SimulatedPurifier::publishStatus(const QJsonObject& message) {
    std::lock_guard lock(mutex_);
    if (client_ == nullptr) {
        return false;
    }
    publishLocked(message);
    return true;
}

void SimulatedPurifier::setBehaviour(Behaviour behaviour) {
    std::lock_guard lock(mutex_);
    behaviour_ = behaviour;
}

void SimulatedPurifier::setIgnoredKeys(const QSet<QString>& keys) {
    std::lock_guard lock(mutex_);
    ignoredKeys_ = keys;
}

void SimulatedPurifier::setState(const QMap<QString, QString>& state) {
    std::lock_guard lock(mutex_);
    options_.state = state;
}

void SimulatedPurifier::setSensors(const QMap<QString, QString>& sensors) {
    std::lock_guard lock(mutex_);
    options_.sensors = sensors;
}

QMap<QString, QString> SimulatedPurifier::state() const {
    std::lock_guard lock(mutex_);
    return options_.state;
}

QList<QJsonObject> SimulatedPurifier::commands() const {
    std::lock_guard lock(mutex_);
    return commands_;
}

int SimulatedPurifier::commandCount(const QString& name) const {
    std::lock_guard lock(mutex_);
    int count = 0;
    for (const QJsonObject& command : commands_) {
        // The "msg" value must match the name exactly.
        count += command.value(QStringLiteral("msg")).toString() == name ? 1 : 0;
    }
    return count;
}

// Each poll calls commandCount, which takes mutex_, so the network thread can keep adding commands
// between looks.
bool SimulatedPurifier::waitForCommands(const QString& name, int count, int timeoutMs) const {
    // Keeps the test thread's event loop turning: the link under test lives there.
    return QTest::qWaitFor([&] { return commandCount(name) >= count; }, timeoutMs);
}

QString SimulatedPurifier::statusTopic() const {
    // Example: product 438K and serial AB1 give "438K/AB1/status/current".
    return options_.product + QLatin1Char('/') + options_.serial +
           QStringLiteral("/status/current");
}

QString SimulatedPurifier::commandTopic() const {
    return options_.product + QLatin1Char('/') + options_.serial + QStringLiteral("/command");
}

} // namespace nimbral::test
