#pragma once

#include "app/windows/editors/selection_sheet.h"

#include <array>
#include <cstdint>

class QComboBox;
class QPushButton;

namespace nimbral {

class Stepper;

// The sheet that starts or cancels the selected purifier's own sleep timer: a duration
// picker and stepper, "Start timer" and "Turn timer off", each submitting one
// "set_sleep_timer" request and closing. It always opens at 30 minutes, whatever timer is
// running, and closes without sending when the selection moves to another purifier.
class SleepTimerEditor final : public SelectionSheet {
    Q_OBJECT

public:
    static constexpr std::array<std::int64_t, 8> kDurations = {15, 30, 45, 60, 120, 240, 480, 540};
    static constexpr std::int64_t kMinMinutes = 1;
    static constexpr std::int64_t kMaxMinutes = 540;

    // A window-modal sheet over `parent`; open() it. It deletes itself when closed.
    explicit SleepTimerEditor(DashboardModel& model, QWidget* parent = nullptr);

    std::int64_t minutes() const { return minutes_; }
    void setMinutes(std::int64_t minutes);
    using SelectionSheet::canSend;

    QComboBox* durationPicker() const { return picker_; }
    Stepper* minutesStepper() const { return stepper_; }
    QPushButton* turnOffButton() const { return turnOff_; }
    QPushButton* cancelButton() const { return cancel_; }
    QPushButton* startButton() const { return start_; }

protected:
    // Only the buttons depend on the model; the duration list is left alone so that a
    // purifier report does not disturb it while it is open.
    void sendabilityChanged() override;

private:
    void refresh();
    void send(std::int64_t minutes);

    std::int64_t minutes_ = 30;

    QComboBox* picker_ = nullptr;
    Stepper* stepper_ = nullptr;
    QPushButton* turnOff_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* start_ = nullptr;
};

} // namespace nimbral
