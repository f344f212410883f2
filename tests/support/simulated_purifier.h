#pragma once

#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>

#include <condition_variable>
#include <cstdint>
#include <mutex>

struct mosquitto;
struct mosquitto_message;

namespace nimbral::test {

// A purifier as its broker sees it, built on libmosquitto (not on our MQTT code) so that
// the link is tested against an independent client. It connects to a broker with the
// purifier's serial and credential, listens on "<product>/<serial>/command" and answers on
// "<product>/<serial>/status/current":
// - "REQUEST-CURRENT-STATE" with "CURRENT-STATE" carrying its whole state as "product-state";
// - "REQUEST-PRODUCT-ENVIRONMENT-CURRENT-SENSOR-DATA" with "ENVIRONMENTAL-CURRENT-SENSOR-DATA"
//   carrying its sensor values as "data";
// - "STATE-SET" as its behaviour says, reporting "STATE-CHANGE" whose "product-state" holds
//   every state key as the pair [before, after].
// libmosquitto runs its own network thread; every member may be called from the test's
// thread at any time.
class SimulatedPurifier {
public:
    enum class Behaviour {
        Apply,       // apply every key of a STATE-SET and report the change
        ApplyPartly, // apply all keys but the ignored ones and report the change
        Ignore,      // change nothing, still report the (unchanged) state
        Silent,      // answer nothing at all, state requests included
    };

    struct Options {
        QString host;
        std::uint16_t port = 1883;
        QString product = QStringLiteral("438K");
        QString serial;
        QString password;
        QMap<QString, QString> state;
        QMap<QString, QString> sensors;
    };

    explicit SimulatedPurifier(Options options);
    ~SimulatedPurifier();
    SimulatedPurifier(const SimulatedPurifier&) = delete;
    SimulatedPurifier& operator=(const SimulatedPurifier&) = delete;

    // Connects and subscribes; true once the broker granted the subscription.
    bool start(int timeoutMs = 20000);

    void setBehaviour(Behaviour behaviour);
    void setIgnoredKeys(const QSet<QString>& keys); // for ApplyPartly
    void setState(const QMap<QString, QString>& state);
    void setSensors(const QMap<QString, QString>& sensors);
    QMap<QString, QString> state() const;

    // Publishes a message of its own on the status topic (an unprompted state change, say).
    bool publishStatus(const QJsonObject& message);

    // Every command received so far, oldest first, and a wait (turning the calling thread's
    // event loop) until `count` commands of one name have arrived.
    QList<QJsonObject> commands() const;
    int commandCount(const QString& name) const;
    bool waitForCommands(const QString& name, int count, int timeoutMs = 20000) const;

    QString statusTopic() const;
    QString commandTopic() const;

private:
    static void onConnect(mosquitto* client, void* self, int result);
    static void onSubscribe(mosquitto* client, void* self, int mid, int count, const int* qos);
    static void onMessage(mosquitto* client, void* self, const mosquitto_message* message);
    void handleCommand(const QJsonObject& command);
    void publishLocked(const QJsonObject& message);

    Options options_;
    mosquitto* client_ = nullptr;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    bool subscribed_ = false;
    Behaviour behaviour_ = Behaviour::Apply;
    QSet<QString> ignoredKeys_;
    QList<QJsonObject> commands_;
};

} // namespace nimbral::test
