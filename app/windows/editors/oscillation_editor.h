#pragma once

#include "app/windows/editors/oscillation_range.h"
#include "app/windows/editors/selection_sheet.h"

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
class OscillationEditor final : public SelectionSheet {
    Q_OBJECT

public:
    // A window-modal sheet over `parent`; open() it. It deletes itself when closed.
    explicit OscillationEditor(DashboardModel& model, QWidget* parent = nullptr);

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
    void appeared() override;
    void sendabilityChanged() override;

private:
    void refresh();

    oscillation::Range range_;

    OscillationDial* dial_ = nullptr;
    QList<QPushButton*> sweepButtons_;
    Stepper* start_ = nullptr;
    Stepper* end_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* apply_ = nullptr;
};

} // namespace nimbral
