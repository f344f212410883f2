#pragma once

#include "core/alerts/air_alert_settings.h"
#include "core/history/air_history.h"
#include "core/history/air_sample.h"
#include "core/model/connection_preference.h"
#include "core/model/control_request.h"
#include "core/model/device_snapshot.h"
#include "core/presets/control_preset.h"
#include "core/schedules/weekly_schedule.h"
#include "core/util/uuid.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace nimbral {

// One entry of the purifier list: the serial and the name shown for it.
struct DeviceEntry {
    QString id;
    QString name;
    friend bool operator==(const DeviceEntry&, const DeviceEntry&) = default;
};

class DashboardModel;

// The published fields of DashboardModel, in declaration order.
enum class DashboardField {
    devices,
    selected,
    snapshot,
    samples,
    account,
    connection,
    loading,
    busy,
    connecting,
    connectionPreference,
    alertSettings,
    notificationPermissionPending,
    notificationStatus,
    automaticUpdates,
    commandOutcome,
    remoteAvailable,
    presets,
    schedules,
    feedback,
    loginEnabled,
};

void announceChange(DashboardModel& model, DashboardField field);

// A model field that announces every write. Read it with `field()`, write it with
// `field = value`; each write emits the model's changed() signal, also when the value is
// the one already held, so that a view rebuilt from the model shows what was last written.
template <typename T> class Published {
public:
    Published(DashboardModel& owner, DashboardField field, T initial = T())
        : owner_(owner), field_(field), value_(std::move(initial)) {}
    Published(const Published&) = delete;
    Published& operator=(const Published&) = delete;

    const T& operator()() const { return value_; }
    Published& operator=(T value) {
        value_ = std::move(value);
        announceChange(owner_, field_);
        return *this;
    }

private:
    DashboardModel& owner_;
    DashboardField field_;
    T value_;
};

// The one meeting point of the controller and the windows. The controller writes the data
// fields and installs the action closures once at launch; the windows read the fields, redraw
// on changed() and hand every user action back through a closure. Views never write a field.
//
// Published fields announce every write through changed(); plain fields and the closures are
// ordinary members and announce nothing. Main thread only.
class DashboardModel final : public QObject {
    Q_OBJECT

public:
    using Field = DashboardField;

    explicit DashboardModel(QObject* parent = nullptr);

    // Whether the selected purifier's controls can be used: a snapshot that is not stale.
    // `busy` is checked separately by the controls.
    bool controlsReady() const;

    // Fields, in order. The purifier list in the controller's order.
    Published<QList<DeviceEntry>> devices{*this, Field::devices};
    // Serial of the selected purifier; empty when none is selected.
    Published<QString> selected{*this, Field::selected};
    // The selected purifier's snapshot; absent with no selection or no session.
    Published<std::optional<DeviceSnapshot>> snapshot{*this, Field::snapshot};
    // The selected purifier's air history, oldest first.
    Published<std::vector<AirSample>> samples{*this, Field::samples};
    Published<QString> account{*this, Field::account, QStringLiteral("Loading saved pairing…")};
    Published<QString> connection{*this, Field::connection,
                                  QStringLiteral("Searching your network…")};
    // True until the saved pairing has been read at launch.
    Published<bool> loading{*this, Field::loading, true};
    // True while a command sent from the window waits for its outcome.
    Published<bool> busy{*this, Field::busy, false};
    Published<bool> connecting{*this, Field::connecting, false};
    Published<ConnectionPreference> connectionPreference{*this, Field::connectionPreference,
                                                         ConnectionPreference::local};
    Published<AirAlertSettings> alertSettings{*this, Field::alertSettings};
    Published<bool> notificationPermissionPending{*this, Field::notificationPermissionPending,
                                                  false};
    Published<QString> notificationStatus{*this, Field::notificationStatus,
                                          QStringLiteral("Alerts are optional.")};
    std::function<void(const AirAlertSettings&)> saveAlerts;
    Published<bool> automaticUpdates{*this, Field::automaticUpdates, false};
    std::function<void()> checkUpdates;
    std::function<void(bool)> setAutomaticUpdates;
    std::function<void()> settings;
    // "info", "pending", "success" or "failure"; views show any other text like "info".
    Published<QString> commandOutcome{*this, Field::commandOutcome, QStringLiteral("info")};
    std::function<void(ConnectionPreference)> setConnectionPreference;
    Published<bool> remoteAvailable{*this, Field::remoteAvailable, false};
    Published<QList<ControlPreset>> presets{*this, Field::presets};
    std::function<void(const QString& title)> savePreset;
    std::function<void(const ControlPreset&)> applyPreset;
    std::function<void(const Uuid&)> deletePreset;
    Published<QList<WeeklySchedule>> schedules{*this, Field::schedules};
    // True when it was accepted and stored.
    std::function<bool(const WeeklySchedule&)> addSchedule;
    std::function<void(const Uuid&, bool enabled)> toggleSchedule;
    std::function<void(const Uuid&)> removeSchedule;
    // False when the schedules file was unreadable at launch.
    bool schedulesWritable = true;
    // The one-line outcome or notice above the purifier's cards.
    Published<std::optional<QString>> feedback{*this, Field::feedback};
    Published<bool> loginEnabled{*this, Field::loginEnabled, false};
    std::function<void()> clearHistory;
    std::function<void()> exportHistory;
    // A complete request for the selected purifier.
    std::function<void(const ControlRequest&)> submit;
    std::function<void(const QString& serial)> select;
    // An action with its enabled and speed values, for the selected purifier.
    std::function<void(const QString& action, std::optional<bool> enabled,
                       std::optional<std::int64_t> speed)>
        send;
    std::function<void()> pair;
    // Connect, cancel a connection in progress, or disconnect.
    std::function<void()> connectDevice;
    std::function<void()> refresh;
    std::function<void()> systemControls;
    std::function<void()> mcp;
    std::function<void()> privacy;
    std::function<void()> forget;
    std::function<void(bool)> login;

signals:
    // A published field was written.
    void changed(nimbral::DashboardField field);

private:
    friend void announceChange(DashboardModel& model, DashboardField field);
};

} // namespace nimbral
