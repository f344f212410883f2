#pragma once

#include "app/coordinator/model/dashboard_model.h"
#include "app/windows/editors/oscillation_range.h"

#include <QDialog>
#include <QList>

class QPushButton;

namespace nimbral {

class OscillationDial;
class Stepper;

// The sheet that sets the angle range through which the selected purifier oscillates: a
// dial, four sweep widths around the current middle, start and end steppers, and "Apply
// range", which submits one "set_oscillation_angles" request and closes. It starts from the
// angles the purifier reports, taken as they are; a range the purifier cannot take cannot
// be applied. The sheet closes without sending when the selection moves to another purifier.
class OscillationEditor final : public QDialog {
    Q_OBJECT

public:
    // A window-modal sheet over `parent`; open() it. It deletes itself when closed.
    explicit OscillationEditor(DashboardModel& model, QWidget* parent = nullptr);

    const QString& deviceID() const { return deviceID_; }
    oscillation::Range range() const { return range_; }
    ControlRequest request() const;
    bool canApply() const;

    // Sets the range as the steppers and sweep buttons do (tests, and the buttons).
    void setRange(oscillation::Range range);

    OscillationDial* dial() const { return dial_; }
    const QList<QPushButton*>& sweepButtons() const { return sweepButtons_; }
    Stepper* startStepper() const { return start_; }
    Stepper* endStepper() const { return end_; }
    QPushButton* cancelButton() const { return cancel_; }
    QPushButton* applyButton() const { return apply_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void load();
    void modelChanged(DashboardField field);
    void refresh();
    void applyRange();

    DashboardModel& model_;
    QString deviceID_;
    oscillation::Range range_;
    bool loaded_ = false;
    bool sent_ = false;

    OscillationDial* dial_ = nullptr;
    QList<QPushButton*> sweepButtons_;
    Stepper* start_ = nullptr;
    Stepper* end_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* apply_ = nullptr;
};

} // namespace nimbral
