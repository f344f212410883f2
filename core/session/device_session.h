#pragma once

#include "core/link/purifier_transport.h"
#include "core/model/control_reply.h"
#include "core/model/control_request.h"
#include "core/model/device_snapshot.h"
#include "core/model/paired_device.h"
#include "core/util/task_scheduler.h"

#include <QJsonObject>
#include <QMap>
#include <QString>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace nimbral {

// The live view of one paired purifier: it drives the purifier's link, keeps a snapshot of
// what the purifier reports, and queues control changes until the purifier's own reports
// confirm them. A change counts as done only when the purifier reports the requested values.
//
// Sessions live on the main thread and are shared-owned: the owner holds the only long-lived
// reference, and every callback handed out holds the session weakly. The owner may drop the
// session from inside `changed` or a completion; the session finishes the call it is in.
class DeviceSession : public std::enable_shared_from_this<DeviceSession> {
public:
    using Completion = std::function<void(const ControlReply&)>;
    using Changes = QMap<QString, QString>;

    // Budget for the first state after the link is ready and for each change.
    static constexpr double kDefaultTimeout = 10.0;
    static constexpr int kMaxPending = 16;
    static constexpr std::uint16_t kMqttPort = 1883;

    static std::shared_ptr<DeviceSession> create(const PairedDevice& device,
                                                 std::unique_ptr<PurifierTransport> transport,
                                                 double timeout, const QString& connectionName,
                                                 TaskScheduler& scheduler = TaskScheduler::main());
    ~DeviceSession();

    DeviceSession(const DeviceSession&) = delete;
    DeviceSession& operator=(const DeviceSession&) = delete;

    const DeviceSnapshot& snapshot() const { return snapshot_; }
    bool connecting() const { return connecting_; }
    bool wantsConnection() const { return wantsConnection_; }
    void setWantsConnection(bool wants) { wantsConnection_ = wants; }
    const PairedDevice& device() const { return paired_; }

    // Called after every change of the snapshot or of the session's flags.
    std::function<void()> changed = [] {
    };

    // Starts the link to `host` (empty for the cloud). An attempt under way goes on when
    // asked again for the same host, and starts again for another: discovery learns a
    // purifier's addresses one family at a time, and the first alone may be the wrong one.
    void connect(const QString& host);
    void disconnect();
    void refresh();

    // Checks the request against what the purifier reports, then queues its changes. The
    // completion runs exactly once on the main thread: at once for a refusal, else later.
    void submit(const ControlRequest& request, Completion completion);
    void submitChanges(const Changes& changes, Completion completion);

private:
    struct WaitingChange {
        Changes changes;
        Completion completion;
        double queuedAt; // monotonic seconds
    };

    DeviceSession(const PairedDevice& device, std::unique_ptr<PurifierTransport> transport,
                  double timeout, const QString& connectionName, TaskScheduler& scheduler);
    void installCallbacks();

    void handleStatus(const QString& text);
    void handleReady(bool ready);
    void handleMessage(const QJsonObject& message);
    // Merges one report's values into `reported` and their times into `observedAt`.
    void mergeReport(const QMap<QString, QString>& values, QMap<QString, QString>& reported,
                     QMap<QString, double>& observedAt, double now);
    // A report's values as texts, without the malformed ones, which are logged once.
    QMap<QString, QString> reportedValues(const QJsonObject& object);
    void initialStateTimedOut();
    void confirmationTimedOut();
    void confirmIfMatching(const Changes& reported, bool sensorReport);
    void pumpQueue();
    void failWaiting(ControlError error);
    // The completions of the change in flight and of the queue, oldest first; empties both.
    std::vector<Completion> takeWaiting();
    void cancelTask(TaskScheduler::TaskId& id);
    void notifyChanged();

    DeviceSnapshot snapshot_;
    PairedDevice paired_;
    std::unique_ptr<PurifierTransport> transport_;
    TaskScheduler& scheduler_;
    double timeoutInterval_;
    QString connectedStatus_;
    QString host_; // of the latest attempt
    bool connecting_ = false;
    bool wantsConnection_ = true;
    bool initialized_ = false;
    bool droppedLogged_ = false;
    std::deque<WaitingChange> pending_;
    std::optional<WaitingChange> active_;
    TaskScheduler::TaskId deadline_ = 0;
    TaskScheduler::TaskId initialDeadline_ = 0;
};

} // namespace nimbral
