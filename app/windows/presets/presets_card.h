#pragma once

#include "app/windows/dashboard/focus_keeper.h"

#include <QWidget>

class QPushButton;
class QVBoxLayout;

namespace nimbral {

class ControlPreset;
class DashboardModel;

// The selected purifier's saved presets, each with Apply and Remove, and the button that
// saves the current controls as a new one (the dashboard asks for the name). The list is
// the model's: a preset appears or goes only when the controller publishes new presets.
class PresetsCard final : public QWidget {
    Q_OBJECT

public:
    explicit PresetsCard(DashboardModel& model, QWidget* parent = nullptr);

    void rebuild();

signals:
    // The user asked to save the current controls; the dashboard asks for the name.
    void savePresetRequested();

private:
    QWidget* presetRow(const ControlPreset& preset);

    DashboardModel& model_;
    QPushButton* saveCurrent_;
    QVBoxLayout* rows_;
    FocusKeeper focus_{this};
};

} // namespace nimbral
