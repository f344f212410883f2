#pragma once

#include "app/windows/dashboard/focus_keeper.h"

#include <QPointer>
#include <QWidget>

class QPushButton;
class QVBoxLayout;

namespace nimbral {

class DashboardModel;
class ScheduleEditor;
class WeeklySchedule;

// The selected purifier's weekly schedules: a switch per schedule with its time, days, next
// run and last outcome, a Remove button, and the button that opens the schedule editor. A
// switch shows only what the model holds: flipping it asks the controller, and a refused
// change leaves it where it was.
class SchedulesCard final : public QWidget {
    Q_OBJECT

public:
    explicit SchedulesCard(DashboardModel& model, QWidget* parent = nullptr);

    void rebuild();
    // Opens the editor as a sheet on this card's window; the one already open is raised.
    void showEditor();
    ScheduleEditor* editor() const;

    // The right-hand lines of a schedule's row, as of `now`: the time, the days, the next
    // run when there is one, and the last outcome when there is one.
    static QStringList scheduleDetails(const WeeklySchedule& schedule, double now);

private:
    QWidget* scheduleRow(const WeeklySchedule& schedule, double now);

    DashboardModel& model_;
    QPushButton* add_;
    QVBoxLayout* rows_;
    QPointer<ScheduleEditor> editor_;
    FocusKeeper focus_{this};
};

} // namespace nimbral
