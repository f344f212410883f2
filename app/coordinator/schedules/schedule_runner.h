#pragma once

#include "core/schedules/schedule_store.h"
#include "core/schedules/weekly_schedule.h"
#include "core/model/control_error.h"
#include "core/util/task_scheduler.h"
#include "core/util/uuid.h"

#include <QList>
#include <QObject>

#include <optional>

namespace nimbral {

class DeviceManager;

// The weekly schedules: the list as the schedules file holds it, its changes, and the
// 15-second timer that runs what is due. A run is sent only once its claim (the schedule's
// evaluation time) is in the file, so that a crash or a failed write cannot make it run
// twice; its outcome is written to the schedule when the purifier answers. Nothing runs
// until setReady() (the launch's pairing is in). Main thread only.
class ScheduleRunner final : public QObject {
    Q_OBJECT

public:
    static constexpr double kInterval = 15.0;

    // Reads and writes the schedules file of the folder `dataDirectory`; `manager` and
    // `scheduler` must outlive this object.
    ScheduleRunner(DeviceManager& manager, const QString& dataDirectory, TaskScheduler& scheduler,
                   QObject* parent = nullptr);
    ~ScheduleRunner() override;

    // Reads the file; false when it could not be read: scheduling is then off and the file
    // kept as it is.
    bool load();
    const QList<WeeklySchedule>& schedules() const { return schedules_; }
    // False while scheduling is off (the file was unreadable, or could not be deleted).
    bool writable() const { return writable_; }
    ScheduleStore& store() { return store_; }

    // Each stores the changed list: false, with nothing changed, when scheduling is off or
    // the file could not be written (then notSaved() is emitted).
    bool save(const QList<WeeklySchedule>& schedules);
    bool add(const WeeklySchedule& schedule);
    // On or off from now on: the times it was off are not reported as missed.
    void toggle(const Uuid& id, bool enabled);
    void remove(const Uuid& id);
    // Deletes the file and empties the list; false when it could not be deleted, and
    // scheduling stops until a launch reads the file again.
    bool removeFile();

    void setReady(bool ready) { ready_ = ready; }
    // Starts the repeating timer; its first tick comes one interval from now.
    void start();
    void stop();
    // Runs what is due now.
    void runDue();

signals:
    // The list changed (and is in the file).
    void changed();
    // A changed list could not be written to the file.
    void notSaved();

private:
    void outcome(std::optional<ControlError> error, const Uuid& id);

    DeviceManager& manager_;
    ScheduleStore store_;
    TaskScheduler& scheduler_;
    QList<WeeklySchedule> schedules_;
    bool writable_ = true;
    bool ready_ = false;
    // The timer's next tick, once started; 0 when none is scheduled.
    TaskScheduler::TaskId timer_ = 0;
};

} // namespace nimbral
