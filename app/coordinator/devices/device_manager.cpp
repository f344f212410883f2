/*
 * Keeps one DeviceSession per serial in sessions_, and records in remoteDevices_ which of them run
 * through the cloud. load builds the sessions. reconcile runs after loading, after preference
 * changes, after discovery changes and on every tick: for each wanted session it compares the
 * transport with the one chooseCloud now picks, rebuilds the session when they differ or when its
 * state went stale, and starts a connection attempt when it is not connected. Sleep, wake and
 * network callbacks close or rebuild every session through disconnectAll and restartSessions.
 * attempts_ and cloudFallbackUntil_ hold the per-serial timing for the automatic cloud fallback,
 * and every callback captures a weak copy of life_, which the destructor resets first.
 */
#include "app/coordinator/devices/device_manager.h"

#include "app/coordinator/coordinator_log.h"
#include "app/coordinator/devices/device_texts.h"
#include "app/coordinator/discovery/avahi_browser.h"
#include "app/coordinator/system/logind_sleep_monitor.h"
#include "app/coordinator/system/qt_network_monitor.h"
#include "app/coordinator/settings/user_defaults.h"
#include "core/link/dyson_connection.h"
#include "core/util/clock.h"

#include <QDBusConnection>

#include <algorithm>

namespace nimbral {
namespace {

// The label handed to DeviceSession::create along with the transport chosen for it.
QString connectionName(bool cloud) {
    return cloud ? QStringLiteral("Dyson cloud") : QStringLiteral("Local network");
}

} // namespace

DeviceManager::Services DeviceManager::Services::system() {
    Services services;
    services.browser = std::make_unique<AvahiBrowser>();
    services.sleepMonitor = std::make_unique<LogindSleepMonitor>(QDBusConnection::systemBus());
    services.networkMonitor = std::make_unique<QtNetworkMonitor>();
    services.transports = [](const PairedDevice& device,
                             bool cloud) -> std::unique_ptr<PurifierTransport> {
        // A local link gets no cloud credentials; a cloud link gets the device's, which may
        // themselves be absent.
        return std::make_unique<DysonConnection>(cloud ? device.cloud : std::nullopt);
    };
    return services;
}

// discovery_ takes the browser out of services_ after services_ has been moved in; this works only
// because services_ is declared before discovery_ and so is initialised first.
DeviceManager::DeviceManager(UserDefaults& defaults, Services services, QObject* parent)
    : QObject(parent), defaults_(defaults), services_(std::move(services)),
      discovery_(std::move(services_.browser)) {
    // Each callback below checks this weak copy of life_, so one that runs after the destructor
    // has reset life_ does nothing.
    const std::weak_ptr<char> life = life_;
    discovery_.changed = [this, life] {
        if (!life.expired()) {
            discoveryChanged();
        }
    };
    discovery_.problem = [this, life](const QString& text) {
        if (!life.expired()) {
            discoveryProblem(text);
        }
    };
    if (services_.sleepMonitor) {
        services_.sleepMonitor->onSleep = [this, life] {
            if (!life.expired()) {
                willSleep();
            }
        };
        services_.sleepMonitor->onWake = [this, life] {
            if (!life.expired()) {
                didWake();
            }
        };
    }
    if (services_.networkMonitor) {
        services_.networkMonitor->onUpdate = [this, life](bool satisfied) {
            if (!life.expired()) {
                networkUpdate(satisfied);
            }
        };
    }
}

DeviceManager::~DeviceManager() {
    // Reset before anything is stopped, so any callback set up in the constructor that runs while
    // the timer, monitors and discovery stop finds life_ expired.
    life_.reset();
    if (timer_ != 0) {
        services_.scheduler->cancel(timer_);
    }
    if (services_.networkMonitor) {
        services_.networkMonitor->stop();
    }
    if (services_.sleepMonitor) {
        services_.sleepMonitor->stop();
    }
    discovery_.stop();
}

// ---------------------------------------------------------------------------------------
// Lifecycle

void DeviceManager::start(const QList<PairedDevice>& devices) {
    // The pairing is reloaded on every call; discovery, the monitors and the tick start only on
    // the first.
    load(devices);
    if (started_) {
        return;
    }
    started_ = true;
    discovery_.start();
    if (services_.sleepMonitor) {
        services_.sleepMonitor->start();
    }
    if (services_.networkMonitor) {
        // Armed here so that networkUpdate ignores the monitor's first report, which would
        // otherwise restart the sessions just built.
        firstNetworkUpdate_ = true;
        services_.networkMonitor->start();
    }
    scheduleTick();
}

void DeviceManager::stop() {
    if (timer_ != 0) {
        services_.scheduler->cancel(timer_);
        timer_ = 0;
    }
    if (services_.networkMonitor) {
        services_.networkMonitor->stop();
    }
    if (services_.sleepMonitor) {
        services_.sleepMonitor->stop();
    }
    discovery_.stop();
    // Unlike willSleep, this does not restore each session's wantsConnection after disconnect().
    disconnectAll(false);
}

void DeviceManager::load(const QList<PairedDevice>& devices) {
    // Old sessions disconnect before the map is cleared, so their links close while the manager
    // still holds them.
    disconnectAll(false);
    sessions_.clear();
    paired_ = devices;
    effective_ = effectivePairing();
    remoteDevices_.clear();
    attempts_.clear();
    cloudFallbackUntil_.clear();
    const QMap<QString, QString> stored = loadPreferences();
    // No session exists yet, so building them reports nothing to the owner.
    for (const PairedDevice& device : effective_) {
        // Every new session wants a connection and starts with localFailed false, since the
        // fallback deadlines were just cleared; preferences are read once for the whole loop.
        makeSession(device, chooseCloud(device, preferenceIn(stored, device.serial), false), true);
    }
    qCInfo(lcDevices) << "Loaded" << paired_.size() << "paired purifier(s)," << sessions_.size()
                      << "session(s)";
    // Starts the connections; load itself emits no signal.
    reconcile();
}

// Disconnecting a session reports a change, and the owner may act on it at once; so walk a
// copy of the serials and look each session up again.
void DeviceManager::disconnectAll(bool keepWantsConnection) {
    QList<QString> serials;
    for (const auto& [serial, session] : sessions_) {
        serials.append(serial);
    }
    for (const QString& serial : serials) {
        const std::shared_ptr<DeviceSession> session = this->session(serial);
        if (!session) {
            continue;
        }
        // Read before disconnect() and restored after it when keepWantsConnection is set, so the
        // sessions willSleep closes still want a connection when restartSessions rebuilds them on
        // wake.
        const bool wants = session->wantsConnection();
        session->disconnect();
        if (keepWantsConnection) {
            session->setWantsConnection(wants);
        }
    }
}

// ---------------------------------------------------------------------------------------
// Pairing and preferences

QList<PairedDevice> DeviceManager::effectivePairing() const {
    QList<PairedDevice> devices;
    QSet<QString> seen;
    for (const PairedDevice& device : paired_) {
        // An unsupported entry does not mark its serial seen: for entries A (unsupported), A
        // (supported), A (supported), the second is kept and the third dropped.
        if (device.supported() && !seen.contains(device.serial)) {
            seen.insert(device.serial);
            devices.append(device);
        }
    }
    return devices;
}

std::optional<PairedDevice> DeviceManager::effectiveDevice(const QString& serial) const {
    for (const PairedDevice& device : effective_) {
        if (device.serial == serial) {
            return device;
        }
    }
    return std::nullopt;
}

QMap<QString, QString> DeviceManager::loadPreferences() const {
    return defaults_.connectionPreferences();
}

ConnectionPreference DeviceManager::preference(const QString& serial) const {
    return preferenceIn(loadPreferences(), serial);
}

ConnectionPreference DeviceManager::preferenceIn(const QMap<QString, QString>& stored,
                                                 const QString& serial) {
    const auto it = stored.constFind(serial);
    if (it == stored.constEnd()) {
        return ConnectionPreference::local;
    }
    // A stored value that does not parse counts as local, the same as no entry.
    return connectionPreferenceFromRawValue(it.value()).value_or(ConnectionPreference::local);
}

bool DeviceManager::chooseCloud(const PairedDevice& device, ConnectionPreference preference,
                                bool localFailed) const {
    return usesCloud(preference, discovery_.nearby().contains(device.serial),
                     device.cloud.has_value(), localFailed);
}

void DeviceManager::setPreference(ConnectionPreference preference, const QString& serial) {
    const std::optional<PairedDevice> device = effectiveDevice(serial);
    if (!device) {
        return;
    }
    // Cloud or automatic needs cloud credentials; without them nothing is stored or rebuilt.
    if (preference != ConnectionPreference::local && !device->cloud) {
        return;
    }
    QMap<QString, QString> stored = loadPreferences();
    stored.insert(serial, rawValue(preference));
    defaults_.setConnectionPreferences(stored);
    // The new choice starts afresh: the serial's cloud fallback deadline and attempt window are
    // dropped before the session is rebuilt and reconciled.
    cloudFallbackUntil_.remove(serial);
    attempts_.remove(serial);
    makeSession(*device, chooseCloud(*device, preference, false), true);
    reconcile();
    notifyChanged();
}

// ---------------------------------------------------------------------------------------
// Sessions

std::shared_ptr<DeviceSession> DeviceManager::session(const QString& serial) const {
    const auto it = sessions_.find(serial);
    return it == sessions_.end() ? nullptr : it->second;
}

void DeviceManager::makeSession(const PairedDevice& device, bool cloud, bool wantsConnection) {
    // The old session disconnects before it is replaced in the map; its change notice still
    // reaches sessionChanged through its own weak pointer while old holds it.
    if (const std::shared_ptr<DeviceSession> old = session(device.serial)) {
        old->disconnect();
    }
    // remoteDevices_ names the serials whose current session was built for the cloud; reconcile
    // compares it with each new choice.
    if (cloud) {
        remoteDevices_.insert(device.serial);
    } else {
        remoteDevices_.remove(device.serial);
    }
    std::shared_ptr<DeviceSession> session =
        DeviceSession::create(device, services_.transports(device, cloud), kSessionTimeout,
                              connectionName(cloud), *services_.scheduler);
    session->setWantsConnection(wantsConnection);
    const std::weak_ptr<char> life = life_;
    // The callback holds its session weakly: a strong pointer stored in the session's own member
    // would keep the session alive forever.
    const std::weak_ptr<DeviceSession> weakSession = session;
    session->changed = [this, life, weakSession, serial = device.serial] {
        if (!life.expired()) {
            sessionChanged(serial, weakSession);
        }
    };
    sessions_[device.serial] = std::move(session);
}

void DeviceManager::sessionChanged(const QString& serial,
                                   const std::weak_ptr<DeviceSession>& weakSession) {
    const std::shared_ptr<DeviceSession> session = weakSession.lock();
    // Fresh state on a connected session is recorded in the serial's attempt window through
    // recovered().
    if (session && session->snapshot().connected && !session->snapshot().stale()) {
        const auto it = attempts_.find(serial);
        if (it != attempts_.end()) {
            it->recovered();
        }
    }
    emit snapshotChanged(serial);
}

void DeviceManager::reconcile() {
    if (sleeping_) {
        return;
    }
    const double now = boottimeNow();
    const QMap<QString, QString> stored = loadPreferences();
    // A rebuilt session reports its old one's disconnect, and the owner acts on the notice
    // at once: walk a copy, and take nothing from discovery by reference.
    const QList<PairedDevice> devices = effective_;
    for (const PairedDevice& device : devices) {
        std::shared_ptr<DeviceSession> current = session(device.serial);
        // Sessions without wantsConnection are neither switched nor connected.
        if (!current || !current->wantsConnection()) {
            continue;
        }
        const QString& serial = device.serial;
        const auto nearby = discovery_.nearby().constFind(serial);
        const bool discovered = nearby != discovery_.nearby().constEnd();
        const QString host = discovered ? nearby->host : QString();
        const ConnectionPreference preference = preferenceIn(stored, serial);

        // The automatic fallback: a local, unconnected session whose attempt window has expired
        // moves to the cloud until now + kCloudFallback; at now = 1000 s the deadline is 1300 s.
        if (preference == ConnectionPreference::automatic && !remoteDevices_.contains(serial) &&
            !current->snapshot().connected && attempts_.contains(serial) &&
            attempts_.value(serial).expired(now)) {
            cloudFallbackUntil_.insert(serial, now + kCloudFallback);
            qCInfo(lcDevices) << serial << "brought no fresh state locally; using the cloud";
        }
        const auto fallback = cloudFallbackUntil_.constFind(serial);
        // A deadline counts only while it is still ahead of now; a past one stays in the map but
        // no longer marks the local link as failed.
        const bool localFailed = fallback != cloudFallbackUntil_.constEnd() && *fallback > now;
        const bool cloud = chooseCloud(device, preference, localFailed);

        // When the chosen transport differs from the session's, the session is rebuilt and its
        // attempt window dropped, so the new link is judged on its own.
        if (cloud != remoteDevices_.contains(serial)) {
            makeSession(device, cloud, true);
            attempts_.remove(serial);
        }
        // Looked up again after each rebuild, since makeSession replaced the session and the owner
        // may have acted on the old one's disconnect notice.
        current = session(serial);
        if (!current) {
            continue;
        }
        const DeviceSnapshot& snapshot = current->snapshot();
        // Only a connected session that has reported state at least once (stateAt set) and then
        // gone stale is rebuilt.
        if (snapshot.connected && snapshot.stateAt && snapshot.stale()) {
            qCInfo(lcDevices) << serial << "reported no state for too long; reconnecting";
            makeSession(device, cloud, true);
            attempts_.remove(serial);
        }
        current = session(serial);
        if (!current || current->snapshot().connected) {
            continue;
        }
        // A session already connecting goes on, unless discovery has since given other
        // addresses: then it starts again with them.
        if (cloud || discovered) {
            attempts_[serial].begin(now);
            current->connect(cloud ? QString() : host);
        }
    }
}

void DeviceManager::restartSessions() {
    if (sleeping_) {
        return;
    }
    const QList<PairedDevice> devices = effective_;
    for (const PairedDevice& device : devices) {
        const std::shared_ptr<DeviceSession> old = session(device.serial);
        // A serial without a session is rebuilt as wanting a connection.
        const bool wants = old ? old->wantsConnection() : true;
        // Each session keeps its transport kind, because remoteDevices_ is passed back unchanged.
        makeSession(device, remoteDevices_.contains(device.serial), wants);
    }
    // Attempt windows are cleared so the fresh links are not judged by old ones; cloud fallback
    // deadlines are kept.
    attempts_.clear();
    reconcile();
    notifyChanged();
}

void DeviceManager::notifyChanged() {
    emit devicesChanged();
}

// ---------------------------------------------------------------------------------------
// Events

void DeviceManager::discoveryChanged() {
    // A discovery change clears any stored problem, so statusText goes back to the count.
    discoveryError_.reset();
    reconcile();
    notifyChanged();
}

void DeviceManager::discoveryProblem(const QString& text) {
    qCWarning(lcDiscovery) << "Discovery cannot browse";
    // Only the text is stored, for statusText; the sessions are left as they are.
    discoveryError_ = text;
    notifyChanged();
}

void DeviceManager::scheduleTick() {
    const std::weak_ptr<char> life = life_;
    timer_ = services_.scheduler->schedule(kTickInterval, [this, life] {
        if (!life.expired()) {
            tick();
        }
    });
}

void DeviceManager::tick() {
    // Rescheduled first, so timer_ holds the id of the pending tick, which stop() and the
    // destructor cancel.
    scheduleTick();
    reconcile();
    // A copy, because refresh() may report and the owner may change sessions_ while the loop runs.
    QList<std::shared_ptr<DeviceSession>> current;
    for (const auto& [serial, session] : sessions_) {
        current.append(session);
    }
    for (const std::shared_ptr<DeviceSession>& session : current) {
        session->refresh();
    }
    notifyChanged();
}

void DeviceManager::willSleep() {
    qCInfo(lcSystem) << "Going to sleep; closing purifier connections";
    sleeping_ = true;
    // true keeps each session's wantsConnection; sleeping_, set just before, makes reconcile and
    // restartSessions do nothing until didWake.
    disconnectAll(true);
    if (services_.sleepMonitor) {
        // Told only after every session has been disconnected.
        services_.sleepMonitor->readyToSleep();
    }
}

void DeviceManager::didWake() {
    qCInfo(lcSystem) << "Woke up; reconnecting purifiers";
    // Cleared before restartSessions, which returns early while sleeping_ is set.
    sleeping_ = false;
    restartSessions();
}

void DeviceManager::networkUpdate(bool satisfied) {
    // The first report after start is skipped because the sessions were just built.
    if (firstNetworkUpdate_) {
        firstNetworkUpdate_ = false;
        return;
    }
    // A lost path changes nothing; the sessions are rebuilt only once the path is usable again.
    if (satisfied) {
        qCInfo(lcSystem) << "Network path usable; reconnecting purifiers";
        restartSessions();
    }
}

// ---------------------------------------------------------------------------------------
// Requests

QString DeviceManager::statusText() const {
    // A discovery problem takes precedence over the purifier count.
    if (discoveryError_) {
        return *discoveryError_;
    }
    return device_texts::purifiersFound(discovery_.nearby().size());
}

void DeviceManager::sortedSnapshots(QList<DeviceSnapshot>& snapshots) {
    std::stable_sort(snapshots.begin(), snapshots.end(),
                     [](const DeviceSnapshot& a, const DeviceSnapshot& b) { return a.id < b.id; });
}

void DeviceManager::handle(const ControlRequest& request, Reply reply) {
    // The listing carries every session, connected or not, sorted by id.
    if (request.is(ControlAction::listDevices)) {
        QList<DeviceSnapshot> snapshots;
        for (const auto& [serial, session] : sessions_) {
            snapshots.append(session->snapshot());
        }
        sortedSnapshots(snapshots);
        reply(ControlReply{std::move(snapshots), std::nullopt, std::nullopt});
        return;
    }
    const std::shared_ptr<DeviceSession> session =
        request.deviceID ? this->session(*request.deviceID) : nullptr;
    if (!session) {
        reply(ControlReply::failure(ControlError::deviceUnavailable,
                                    device_texts::choosePairedPurifier()));
        return;
    }
    if (request.is(ControlAction::getDeviceState) || request.is(ControlAction::getAirQuality)) {
        // The reply goes out at once, with the snapshot as it stands after refresh() returns.
        session->refresh();
        reply(ControlReply{QList<DeviceSnapshot>{session->snapshot()}, std::nullopt, std::nullopt});
        return;
    }
    // A request that is neither a listing nor a read and carries no changes is refused as invalid
    // input.
    if (!request.changes()) {
        reply(ControlReply::failure(ControlError::invalidInput));
        return;
    }
    // The session takes the reply and answers later.
    session->submit(request, std::move(reply));
}

void DeviceManager::handleOutcome(const ControlRequest& request, Outcome outcome) {
    // Adapts the reply to the outcome form, keeping only its error and message; any listing or
    // snapshot is dropped.
    handle(request, [outcome = std::move(outcome)](const ControlReply& reply) {
        outcome(reply.error, reply.message);
    });
}

} // namespace nimbral
