#pragma once

#include "app/coordinator/model/dashboard_model.h"
#include "app/windows/dashboard/focus_keeper.h"

#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include <functional>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QScrollArea;

namespace nimbral {

class Stepper;

// The settings window: updates, launch at login, system controls, the selected purifier's
// connection, pairing and forgetting, air alerts, the MCP setup text and the privacy text.
// It keeps no setting of its own: every control shows a model field, hands a change to one
// of the model's closures and then shows the model's value again, so a change the
// controller refuses or has not applied yet never sticks. One fixed 560 × 560 window with a
// close button only; closing hides it, and the controller shows the same window again.
class NimbralSettings final : public QWidget {
    Q_OBJECT

public:
    explicit NimbralSettings(DashboardModel& model, QWidget* parent = nullptr);

    // Whether the forget confirmation is shown, and the box itself while it is.
    bool showForget() const { return !forgetBox_.isNull(); }
    QMessageBox* forgetBox() const { return forgetBox_; }

    // Brings the window up to date with the model now instead of on the next turn.
    void refreshNow();

    // The threshold as its label writes it: the stored value with its fraction dropped, in
    // the C locale whatever the process locale is.
    static QString thresholdText(double threshold);

private:
    QGroupBox* buildUpdates(QWidget* parent);
    QGroupBox* buildGeneral(QWidget* parent);
    QGroupBox* buildPurifiers(QWidget* parent);
    QGroupBox* buildNotifications(QWidget* parent);
    QGroupBox* buildIntegrations(QWidget* parent);
    Stepper* addAlertStepper(QWidget* parent, const char* name,
                             std::function<AirAlertSettings(AirAlertSettings, int)> step);
    QCheckBox* addAlertToggle(QWidget* parent, const QString& title, const char* name,
                              bool AirAlertSettings::*field);
    void saveAlerts(const AirAlertSettings& settings);
    void askForget();
    void modelChanged();

    DashboardModel& model_;
    bool refreshPending_ = false;
    QList<DeviceEntry> shownDevices_;

    QScrollArea* scroll_ = nullptr;
    QLabel* version_ = nullptr;
    QCheckBox* automaticUpdates_ = nullptr;
    QCheckBox* login_ = nullptr;
    QComboBox* purifier_ = nullptr;
    QComboBox* connection_ = nullptr;
    QLabel* remoteNote_ = nullptr;
    QPushButton* pair_ = nullptr;
    QLabel* account_ = nullptr;
    QPushButton* forget_ = nullptr;
    QGroupBox* notifications_ = nullptr;
    QCheckBox* particles_ = nullptr;
    Stepper* threshold_ = nullptr;
    Stepper* sustained_ = nullptr;
    QCheckBox* filters_ = nullptr;
    Stepper* filterPercent_ = nullptr;
    QCheckBox* quietHours_ = nullptr;
    Stepper* quietStart_ = nullptr;
    Stepper* quietEnd_ = nullptr;
    QLabel* notificationStatus_ = nullptr;
    QPointer<QMessageBox> forgetBox_;
    FocusKeeper focus_{this};
};

} // namespace nimbral
