#pragma once

#include "app/windows/dashboard/focus_keeper.h"
#include "app/windows/editors/oscillation_editor.h"
#include "app/windows/editors/sleep_timer_editor.h"
#include "core/model/control_request.h"

#include <QPointer>
#include <QWidget>

#include <vector>

class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QSlider;
class QToolButton;

namespace nimbral {

class ControlTile;
class DashboardModel;
enum class DashboardField;

// The selected purifier's controls: the Power and Auto tiles, the airflow-speed slider with
// "Apply", and the "More controls" group (night mode, oscillation and its range, the sleep
// timer, airflow direction, continuous monitoring). Every value shown is the purifier's
// reported state: a press only calls the model's `send` and the widget shows the report
// again, so a switch the purifier does not confirm returns to where it was. The slider is
// the one exception: it holds the dashboard's speed, which the user may move before "Apply".
class ControlsCard final : public QWidget {
    Q_OBJECT

public:
    explicit ControlsCard(DashboardModel& model, QWidget* parent = nullptr);

    // The fan-speed slider's value, kept by the dashboard so that it can follow the
    // selection and the purifier's reports. Outside 1 to 10 it shows at the nearer end.
    void setSpeed(double speed);
    int speed() const;

    // Whether the "More controls" group is open; it stays as the user left it.
    bool advanced() const { return advanced_; }
    void setAdvanced(bool advanced);
    // Whether the oscillation or sleep-timer sheet is presented.
    bool editAngles() const { return !anglesEditor_.isNull(); }
    bool editTimer() const { return !timerEditor_.isNull(); }
    OscillationEditor* anglesEditor() const { return anglesEditor_; }
    SleepTimerEditor* timerEditor() const { return timerEditor_; }

    // Brings the card up to date with the model now instead of on the next turn.
    void refreshNow();

signals:
    // The user moved the slider.
    void speedEdited(double speed);

private:
    struct SwitchRow {
        QCheckBox* box;
        QString key;
        QString action;
    };

    QWidget* buildSpeedSection();
    QWidget* buildMoreControls();
    QCheckBox* addSwitch(QWidget* parent, const QString& title, const QString& key,
                         ControlAction action);
    void modelChanged(DashboardField field);
    void presentAngles();
    void presentTimer();

    DashboardModel& model_;
    bool advanced_ = false;
    bool refreshPending_ = false;
    FocusKeeper focus_{this};

    QProgressBar* progress_ = nullptr;
    ControlTile* power_ = nullptr;
    ControlTile* auto_ = nullptr;
    QWidget* speedSection_ = nullptr;
    QLabel* speedValue_ = nullptr;
    QSlider* slider_ = nullptr;
    QPushButton* apply_ = nullptr;
    QToolButton* disclosure_ = nullptr;
    QWidget* more_ = nullptr;
    std::vector<SwitchRow> switches_;
    QLabel* rangeText_ = nullptr;
    QPushButton* setRange_ = nullptr;
    QLabel* timerText_ = nullptr;
    QPushButton* setTimer_ = nullptr;
    QLabel* hint_ = nullptr;
    QPointer<OscillationEditor> anglesEditor_;
    QPointer<SleepTimerEditor> timerEditor_;
};

} // namespace nimbral
