#pragma once

#include "core/model/control_request.h"

#include <QDialog>
#include <QString>

#include <cstdint>
#include <set>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTimeEdit;
class QToolButton;

namespace nimbral {

class DashboardModel;
class WeeklySchedule;

// The sheet that creates one weekly schedule for the purifier selected when it came on
// screen: a name, a time of day, the days, one control and its value. It hands the schedule
// to the model's addSchedule and closes only when that accepts it; it closes unsaved when
// another purifier is selected meanwhile. It never edits or removes a schedule.
class ScheduleEditor final : public QDialog {
    Q_OBJECT

public:
    // The controls, in picker order: label and action.
    struct Action {
        const char* label;
        ControlAction action;
    };
    static const Action kActions[7];

    explicit ScheduleEditor(DashboardModel& model, QWidget* parent = nullptr);

    // The schedule the current fields describe, with a fresh id.
    WeeklySchedule schedule() const;
    // Hands schedule() to the model; closes the sheet when it was accepted.
    void save();
    bool canSave() const;

    // The purifier the schedule is for; taken when the sheet comes on screen.
    const QString& deviceID() const { return deviceID_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void selectionWritten();
    void actionChanged();
    void updateSave();

    DashboardModel& model_;
    QString deviceID_;
    bool shown_ = false;

    QLineEdit* title_;
    QTimeEdit* time_;
    QToolButton* days_[7];
    QComboBox* action_;
    QLabel* speedLabel_;
    QSpinBox* speed_;
    QCheckBox* enabled_;
    QPushButton* saveButton_;
};

} // namespace nimbral
