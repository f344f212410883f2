#pragma once

#include "app/coordinator/discovery/discovery.h"
#include "app/coordinator/discovery/service_browser.h"
#include "app/coordinator/system/network_monitor.h"
#include "app/coordinator/system/sleep_monitor.h"
#include "core/link/purifier_transport.h"
#include "core/model/connection_preference.h"
#include "core/model/control_reply.h"
#include "core/model/control_request.h"
#include "core/model/device_snapshot.h"
#include "core/model/paired_device.h"
#include "core/session/device_session.h"
#include "core/util/task_scheduler.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace nimbral {

class UserDefaults;

// The app's only owner of purifier connections. It holds the pairing, one DeviceSession per
// supported paired purifier, and decides for each whether its session runs on the local
// network or through the cloud: by the user's connection preference, whether discovery
// finds the purifier, and whether local attempts have gone 30 s without fresh state (then
// an automatic purifier stays on the cloud for 300 s). It follows discovery, sleep and
// wake, network changes and a 30-second tick, and answers every control request (handle).
// It tells its listeners through two signals: snapshotChanged when one session reported,
// devicesChanged after anything else that may change the list or the network line
// (discovery, its problems, the tick, a restart of the sessions).
//
// A serial paired twice (only a hand-edited keyring can do that) counts once: its first
// supported entry is the purifier everywhere.
//
// Lives on the main thread. Every callback it hands out holds it weakly.
class DeviceManager final : public QObject {
    Q_OBJECT

public:
    // Makes the link of one purifier: the cloud one (from its cloud credentials) or the
    // local one.
    using TransportFactory =
        std::function<std::unique_ptr<PurifierTransport>(const PairedDevice& device, bool cloud)>;

    // What the manager runs on. `system()` gives the real ones: Avahi, logind on the system
    // bus, QNetworkInformation, DysonConnection and the event loop's scheduler.
    struct Services {
        std::unique_ptr<ServiceBrowser> browser;
        std::unique_ptr<SleepMonitor> sleepMonitor;
        std::unique_ptr<NetworkMonitor> networkMonitor;
        TransportFactory transports;
        TaskScheduler* scheduler = &TaskScheduler::main();

        static Services system();
    };

    using Reply = std::function<void(const ControlReply& reply)>;
    // The outcome of a request for the app's own callers (dashboard, status menu): the
    // reply's error and message. No error: the change was confirmed or the query answered.
    using Outcome = std::function<void(std::optional<ControlError> error,
                                       const std::optional<QString>& message)>;

    static constexpr double kTickInterval = 30.0;
    static constexpr double kSessionTimeout = 10.0;
    static constexpr double kCloudFallback = 300.0;

    // Reads and writes "connectionPreferences" through `defaults`, which must outlive it.
    DeviceManager(UserDefaults& defaults, Services services, QObject* parent = nullptr);
    ~DeviceManager() override;
    DeviceManager(const DeviceManager&) = delete;
    DeviceManager& operator=(const DeviceManager&) = delete;

    // Once at launch: loads `devices`, starts discovery, the sleep and network monitors and
    // the 30-second tick (first firing 30 s after start).
    void start(const QList<PairedDevice>& devices);
    // Replaces the pairing: every session is dropped and rebuilt. Emits nothing itself.
    void load(const QList<PairedDevice>& devices);
    // The user's choice for one paired purifier: stored, and its session rebuilt. Cloud or
    // automatic for a purifier without cloud credentials is refused silently.
    void setPreference(ConnectionPreference preference, const QString& serial);
    // Brings every session to the connection it should have. Emits nothing itself.
    void reconcile();
    // Rebuilds every session with a fresh link (after waking, after the network came back).
    void restartSessions();
    // At termination: the tick, the monitors and discovery stop, every session disconnects.
    void stop();

    // The network line: the discovery problem, or how many purifiers discovery holds.
    QString statusText() const;
    // "connectionPreferences" as stored (serial to raw value); empty when unreadable.
    QMap<QString, QString> loadPreferences() const;
    // A serial's stored preference: local when absent or not one of the three.
    ConnectionPreference preference(const QString& serial) const;

    // Answers one request; `reply` runs exactly once on the main thread: at once for
    // listings, reads and refusals, later for changes.
    void handle(const ControlRequest& request, Reply reply);
    // The same decision, delivering only the outcome (for the dashboard and the status menu).
    void handleOutcome(const ControlRequest& request, Outcome outcome);
    // Sorts by id, plain string order; equal ids keep their order.
    static void sortedSnapshots(QList<DeviceSnapshot>& snapshots);

    const Discovery& discovery() const { return discovery_; }
    const QList<PairedDevice>& paired() const { return paired_; }
    const QSet<QString>& remoteDevices() const { return remoteDevices_; }
    const std::map<QString, std::shared_ptr<DeviceSession>>& sessions() const { return sessions_; }
    // The session of `serial`, or null.
    std::shared_ptr<DeviceSession> session(const QString& serial) const;
    const std::optional<QString>& discoveryError() const { return discoveryError_; }
    bool sleeping() const { return sleeping_; }

signals:
    // The purifiers found or listed, the network line, or every session may have changed.
    void devicesChanged();
    // The session of `serial` reported: its snapshot or its connection changed.
    void snapshotChanged(const QString& serial);

private:
    // The purifiers that get a session: the first supported entry of each serial, in
    // stored order.
    QList<PairedDevice> effectivePairing() const;
    std::optional<PairedDevice> effectiveDevice(const QString& serial) const;
    // A serial's preference in a stored map: local when absent or not one of the three.
    static ConnectionPreference preferenceIn(const QMap<QString, QString>& stored,
                                             const QString& serial);
    bool chooseCloud(const PairedDevice& device, ConnectionPreference preference,
                     bool localFailed) const;
    void makeSession(const PairedDevice& device, bool cloud, bool wantsConnection);
    void disconnectAll(bool keepWantsConnection);

    void sessionChanged(const QString& serial, const std::weak_ptr<DeviceSession>& session);
    void discoveryChanged();
    void discoveryProblem(const QString& text);
    void tick();
    void scheduleTick();
    void willSleep();
    void didWake();
    void networkUpdate(bool satisfied);
    void notifyChanged();

    UserDefaults& defaults_;
    Services services_;
    Discovery discovery_;
    QList<PairedDevice> paired_;
    QList<PairedDevice> effective_; // effectivePairing() of paired_
    QSet<QString> remoteDevices_;
    std::map<QString, std::shared_ptr<DeviceSession>> sessions_;
    std::optional<QString> discoveryError_;
    TaskScheduler::TaskId timer_ = 0;
    bool started_ = false;
    bool sleeping_ = false;
    bool firstNetworkUpdate_ = true;
    // Boot-time seconds, so that a suspend counts as time gone by.
    QMap<QString, ConnectionAttemptWindow> attempts_;
    QMap<QString, double> cloudFallbackUntil_;
    std::shared_ptr<char> life_ = std::make_shared<char>();
};

} // namespace nimbral
