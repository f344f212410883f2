/*
 * Runs one purifier's session. create() builds the session and installs weakly held callbacks on
 * the link. Link statuses, the ready flag and messages update `snapshot_` in handleStatus(),
 * handleReady() and handleMessage(), and each of these ends in notifyChanged(). submit() checks a
 * request against the reported state, and submitChanges() queues it in `pending_`. pumpQueue()
 * sends one change at a time as `active_` under a deadline. confirmIfMatching() completes it when
 * a report carries the requested values; otherwise confirmationTimedOut() fails everything
 * waiting. Losing the link clears the reported state and fails every waiting change with
 * connectionFailed.
 */
#include "core/session/device_session.h"

#include "core/session/session_log.h"
#include "core/session/state_values.h"
#include "core/util/clock.h"
#include "core/util/numbers.h"

#include <QJsonValue>

#include <algorithm>
#include <utility>
#include <vector>

namespace nimbral {
namespace {

const QString kNotReported = QStringLiteral("This control is not reported by this purifier.");
const QString kAnglesNotReported =
    QStringLiteral("Custom oscillation angles are not reported by this purifier.");
const QString kTimerNotReported = QStringLiteral("Sleep timer is not reported by this purifier.");
const QString kStale = QStringLiteral("Purifier is offline or its state is stale.");
const QString kUnconfirmed = QStringLiteral("Change was not confirmed. Refresh before retrying.");
const QString kNoState = QStringLiteral("No device state received. Check pairing and connection.");

// Only these four texts count as a switchable reported value. Any other text refuses the change.
bool isReportedSwitch(const QString& value) {
    return value == QLatin1String("ON") || value == QLatin1String("OFF") ||
           value == QLatin1String("OION") || value == QLatin1String("OIOF");
}

// A missing key, a text that is not a whole integer, or a value outside 5 to 355 all count as not
// reported.
bool isReportedAngle(const QMap<QString, QString>& state, const QString& key) {
    const auto it = state.constFind(key);
    if (it == state.constEnd()) {
        return false;
    }
    const std::optional<std::int64_t> angle = parseWholeInteger(it.value());
    return angle && *angle >= 5 && *angle <= 355;
}

} // namespace

std::shared_ptr<DeviceSession> DeviceSession::create(const PairedDevice& device,
                                                     std::unique_ptr<PurifierTransport> transport,
                                                     double timeout, const QString& connectionName,
                                                     TaskScheduler& scheduler) {
    std::shared_ptr<DeviceSession> session(
        new DeviceSession(device, std::move(transport), timeout, connectionName, scheduler));
    // The shared_ptr must own the session before this call, because weak_from_this() returns an
    // empty pointer for an object that no shared_ptr owns.
    session->installCallbacks();
    return session;
}

DeviceSession::DeviceSession(const PairedDevice& device,
                             std::unique_ptr<PurifierTransport> transport, double timeout,
                             const QString& connectionName, TaskScheduler& scheduler)
    : snapshot_(device.serial, device.name), paired_(device), transport_(std::move(transport)),
      scheduler_(scheduler), timeoutInterval_(timeout),
      connectedStatus_(QStringLiteral("Connected \u00B7 ") + connectionName) {}

DeviceSession::~DeviceSession() {
    // Cancelling both tasks leaves no deadline pending in the scheduler after the session is gone.
    cancelTask(deadline_);
    cancelTask(initialDeadline_);
    // The link's callbacks hold this session weakly, so the reports this triggers are dropped.
    transport_->disconnect();

    // Nothing may be left unanswered: a caller waiting on a change learns that the link is gone.
    for (const Completion& completion : takeWaiting()) {
        completion(ControlReply::failure(ControlError::connectionFailed));
    }

    // The session may be dropped from inside one of the link's own callbacks, with the link's
    // code still on the stack: let the event loop delete the link once that call has returned.
    std::shared_ptr<PurifierTransport> link(std::move(transport_));
    // The empty task's copy of `link` is the last owner, so the link lives until the scheduler has
    // run the task and released it.
    scheduler_.schedule(0.0, [link] {});
}

void DeviceSession::installCallbacks() {
    // Once the session is destroyed, lock() fails and a late callback from the link does nothing.
    const std::weak_ptr<DeviceSession> weak = weak_from_this();
    transport_->onStatus = [weak](const QString& text) {
        if (const auto self = weak.lock()) {
            self->handleStatus(text);
        }
    };
    transport_->onReady = [weak](bool ready) {
        if (const auto self = weak.lock()) {
            self->handleReady(ready);
        }
    };
    transport_->onMessage = [weak](const QJsonObject& message) {
        if (const auto self = weak.lock()) {
            self->handleMessage(message);
        }
    };
}

void DeviceSession::connect(const QString& host) {
    // Refuses when the owner does not want a connection, when the link is already connected, or
    // when the paired device is unsupported.
    if (!wantsConnection_ || snapshot_.connected || !paired_.supported()) {
        return;
    }
    if (connecting_ && host == host_) {
        return;
    }
    // Holds a reference for the rest of this call, in case the link reports at once and the owner
    // drops the session from `changed`.
    const auto self = shared_from_this();
    connecting_ = true;
    host_ = host;
    transport_->connect(host, paired_.serial, paired_.product, paired_.password, kMqttPort);
}

void DeviceSession::disconnect() {
    const auto self = shared_from_this();
    wantsConnection_ = false;
    transport_->disconnect();
    snapshot_.status = QStringLiteral("Disconnected");
    notifyChanged();
}

void DeviceSession::refresh() {
    if (snapshot_.connected) {
        const auto self = shared_from_this();
        transport_->refresh();
    }
}

void DeviceSession::handleStatus(const QString& text) {
    snapshot_.status = text;
    // Any status text starting with "Connecting" marks an attempt under way. Any text containing
    // "rejected" clears `wantsConnection_`, so connect() does nothing until the owner sets it
    // again.
    if (text.startsWith(QLatin1String("Connecting"))) {
        connecting_ = true;
    }
    if (text.contains(QLatin1String("rejected"))) {
        wantsConnection_ = false;
    }
    notifyChanged();
}

void DeviceSession::handleReady(bool ready) {
    connecting_ = false;
    snapshot_.connected = ready;
    if (ready) {
        // One wait per connection: an item left from an earlier connection must never end
        // this one.
        cancelTask(initialDeadline_);
        const std::weak_ptr<DeviceSession> weak = weak_from_this();
        initialDeadline_ = scheduler_.schedule(timeoutInterval_, [weak] {
            if (const auto self = weak.lock()) {
                self->initialStateTimedOut();
            }
        });
    } else {
        cancelTask(initialDeadline_);
        // Values from the lost link must not validate or confirm later changes. With
        // `initialized_` false, a new link has to send a full current state before its reports
        // refresh `stateAt`.
        snapshot_.stateAt.reset();
        snapshot_.sensorsAt.reset();
        snapshot_.stateObservedAt.clear();
        snapshot_.sensorObservedAt.clear();
        snapshot_.state.clear();
        snapshot_.sensors.clear();
        snapshot_.timerAt.reset();
        snapshot_.timerValue.reset();
        initialized_ = false;
        failWaiting(ControlError::connectionFailed);
    }
    notifyChanged();
}

void DeviceSession::initialStateTimedOut() {
    // The task has already run, so its id is cleared rather than cancelled. If any state arrived
    // in time, nothing is done.
    initialDeadline_ = 0;
    if (snapshot_.stateAt) {
        return;
    }
    // The link's disconnect, not the session's: the owner may connect again.
    transport_->disconnect();
    snapshot_.status = kNoState;
    notifyChanged();
}

void DeviceSession::handleMessage(const QJsonObject& message) {
    const QJsonValue kind = message.value(QStringLiteral("msg"));

    const QJsonValue productState = message.value(QStringLiteral("product-state"));
    if (productState.isObject()) {
        const QJsonObject object = productState.toObject();
        const QMap<QString, QString> values = reportedValues(object);
        const double now = wallNow();
        mergeReport(values, snapshot_.state, snapshot_.stateObservedAt, now);
        // Only a full current state makes the state fresh on this link.
        if (kind == QJsonValue(QStringLiteral("CURRENT-STATE")) &&
            object.contains(QStringLiteral("fpwr")) && object.contains(QStringLiteral("auto")) &&
            object.contains(QStringLiteral("fnsp"))) {
            initialized_ = true;
        }
        if (initialized_) {
            snapshot_.stateAt = now;
            cancelTask(initialDeadline_);
            snapshot_.status = connectedStatus_;
        }
        // A state report can confirm any change. The sensor branch below can confirm only a lone
        // sleep-timer change.
        confirmIfMatching(values, false);
    }

    const QJsonValue data = message.value(QStringLiteral("data"));
    if (kind == QJsonValue(QStringLiteral("ENVIRONMENTAL-CURRENT-SENSOR-DATA")) &&
        data.isObject()) {
        const QMap<QString, QString> values = reportedValues(data.toObject());
        const double now = wallNow();
        mergeReport(values, snapshot_.sensors, snapshot_.sensorObservedAt, now);
        // Sensor time is refreshed by every sensor report, without the initial-state condition
        // that state reports have.
        snapshot_.sensorsAt = now;
        confirmIfMatching(values, true);
    }

    // Runs for every message, including one that carries neither kind of report.
    notifyChanged();
}

QMap<QString, QString> DeviceSession::reportedValues(const QJsonObject& object) {
    QStringList dropped;
    QMap<QString, QString> values = stringifyStateValues(object, &dropped);
    // A purifier that sends such values sends them with every report: once is enough.
    if (!dropped.isEmpty() && !droppedLogged_) {
        droppedLogged_ = true;
        QStringList keys;
        for (const QString& key : dropped) {
            // Keys are cut to 16 characters so that a malformed report cannot fill the log.
            keys.append(key.left(16));
        }
        qCWarning(lcSession) << "A purifier reported values over" << kMaxStateTextLength
                             << "characters long, ignored as malformed; keys:" << keys;
    }
    return values;
}

void DeviceSession::mergeReport(const QMap<QString, QString>& values,
                                QMap<QString, QString>& reported, QMap<QString, double>& observedAt,
                                double now) {
    // The purifier may report its sleep timer with either kind of report; the latest wins.
    if (const auto timer = values.constFind(QStringLiteral("sltm")); timer != values.constEnd()) {
        snapshot_.timerValue = timer.value();
        snapshot_.timerAt = now;
    }
    // Keys a report does not carry keep their earlier values; nothing is removed.
    for (auto it = values.begin(); it != values.end(); ++it) {
        // One report time is stamped on every key the report carries.
        observedAt.insert(it.key(), now);
        reported.insert(it.key(), it.value());
    }
}

void DeviceSession::submit(const ControlRequest& request, Completion completion) {
    std::optional<Changes> changes = request.changes();
    if (!changes) {
        completion(ControlReply::failure(ControlError::invalidInput));
        return;
    }
    // Each of these keys, when requested, must already have a reported value that is one of the
    // four switch texts.
    for (const char* keyName : {"nmod", "fdir", "rhtm", "oson"}) {
        const QString key = QString::fromLatin1(keyName);
        if (!changes->contains(key)) {
            continue;
        }
        const auto reported = snapshot_.state.constFind(key);
        if (reported == snapshot_.state.constEnd() || !isReportedSwitch(reported.value())) {
            completion(ControlReply::failure(ControlError::invalidInput, kNotReported));
            return;
        }
        // Some purifiers report oscillation as OION/OIOF and confirm only in that form.
        if (key == QLatin1String("oson") && (reported.value() == QLatin1String("OION") ||
                                             reported.value() == QLatin1String("OIOF"))) {
            // Example: a request for oson ON on a purifier that reports OIOF is sent as OION. Any
            // requested value other than ON becomes OIOF.
            const bool on = changes->value(key) == QLatin1String("ON");
            changes->insert(key, on ? QStringLiteral("OION") : QStringLiteral("OIOF"));
        }
    }
    // Angle changes need both angle limits reported within range and an `ancp` value present.
    if (request.action == QLatin1String("set_oscillation_angles") &&
        !(isReportedAngle(snapshot_.state, QStringLiteral("osal")) &&
          isReportedAngle(snapshot_.state, QStringLiteral("osau")) &&
          snapshot_.state.contains(QStringLiteral("ancp")))) {
        completion(ControlReply::failure(ControlError::invalidInput, kAnglesNotReported));
        return;
    }
    // The sleep timer may have been reported by either kind of report, so either one is enough.
    if (request.action == QLatin1String("set_sleep_timer") &&
        !snapshot_.state.contains(QStringLiteral("sltm")) &&
        !snapshot_.sensors.contains(QStringLiteral("sltm"))) {
        completion(ControlReply::failure(ControlError::invalidInput, kTimerNotReported));
        return;
    }
    submitChanges(*changes, std::move(completion));
}

void DeviceSession::submitChanges(const Changes& changes, Completion completion) {
    if (snapshot_.stale()) {
        completion(ControlReply::failure(ControlError::deviceUnavailable, kStale));
        return;
    }
    // Only queued changes count toward the limit, so at most 16 wait here while one more is in
    // flight.
    if (pending_.size() >= static_cast<size_t>(kMaxPending)) {
        completion(ControlReply::failure(ControlError::busy));
        return;
    }
    const auto self = shared_from_this();
    pending_.push_back(WaitingChange{changes, std::move(completion), monotonicNow()});
    pumpQueue();
}

void DeviceSession::pumpQueue() {
    // Sends at most one change per call. Items whose budget has already run out fail with
    // unconfirmedChange and are skipped. Example: with a 10 s budget, an item queued 12 s ago
    // fails, while one queued 4 s ago gets a 6 s deadline.
    while (!active_ && !pending_.empty()) {
        WaitingChange next = std::move(pending_.front());
        pending_.pop_front();
        // The budget runs from the moment the change was accepted, queue time included.
        const double elapsed = monotonicNow() - next.queuedAt;
        if (elapsed >= timeoutInterval_) {
            next.completion(ControlReply::failure(ControlError::unconfirmedChange));
            continue;
        }
        active_ = std::move(next);
        const double remaining =
            std::max(0.0, timeoutInterval_ - (monotonicNow() - active_->queuedAt));
        const std::weak_ptr<DeviceSession> weak = weak_from_this();
        deadline_ = scheduler_.schedule(remaining, [weak] {
            if (const auto self = weak.lock()) {
                self->confirmationTimedOut();
            }
        });
        // A copy, so the argument stays valid even if `active_` is reset while the link's call
        // runs.
        const Changes changes = active_->changes;
        transport_->set(changes);
        // Asks for a report at once, so that the purifier's answer can confirm the change.
        transport_->refresh();
        return;
    }
}

void DeviceSession::confirmIfMatching(const Changes& reported, bool sensorReport) {
    if (!active_) {
        return;
    }
    const Changes& requested = active_->changes;
    bool confirmed = true;
    if (sensorReport) {
        // Only a sleep-timer change can be confirmed by sensor data.
        const QString key = QStringLiteral("sltm");
        confirmed = requested.size() == 1 && requested.contains(key) && reported.contains(key) &&
                    reported.value(key) == requested.value(key);
    } else {
        // Every requested key must be reported with the same text. Other reported keys are
        // ignored.
        for (auto it = requested.begin(); it != requested.end(); ++it) {
            const auto value = reported.constFind(it.key());
            if (value == reported.constEnd() || value.value() != it.value()) {
                confirmed = false;
                break;
            }
        }
    }
    if (!confirmed) {
        return;
    }
    cancelTask(deadline_);
    // The change is taken out of flight before its completion runs, so a completion that submits
    // again is queued behind it. The reply carries a copy of the current snapshot.
    WaitingChange done = std::move(*active_);
    active_.reset();
    ControlReply reply;
    reply.devices = QList<DeviceSnapshot>{snapshot_};
    done.completion(reply);
    // Starts the next queued change, if there is one.
    pumpQueue();
}

void DeviceSession::confirmationTimedOut() {
    deadline_ = 0;
    // Fails the change in flight and every queued change, not only the one whose deadline passed.
    failWaiting(ControlError::unconfirmedChange);
    snapshot_.status = kUnconfirmed;
    notifyChanged();
}

void DeviceSession::failWaiting(ControlError error) {
    cancelTask(deadline_);
    for (const Completion& completion : takeWaiting()) {
        completion(ControlReply::failure(error));
    }
}

std::vector<DeviceSession::Completion> DeviceSession::takeWaiting() {
    // The queue is empty before any completion runs, so one that submits again queues anew.
    std::vector<Completion> completions;
    if (active_) {
        // The change in flight comes first, then the queue in the order it was accepted.
        completions.push_back(std::move(active_->completion));
    }
    for (WaitingChange& change : pending_) {
        completions.push_back(std::move(change.completion));
    }
    active_.reset();
    pending_.clear();
    return completions;
}

void DeviceSession::cancelTask(TaskScheduler::TaskId& id) {
    // An id of 0 means no task is scheduled. The id is reset so a second cancel does nothing.
    if (id != 0) {
        scheduler_.cancel(id);
        id = 0;
    }
}

void DeviceSession::notifyChanged() {
    // A copy: the owner may replace `changed` or drop the session from inside it.
    const std::function<void()> callback = changed;
    if (callback) {
        callback();
    }
}

} // namespace nimbral
