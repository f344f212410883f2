#pragma once

#include <QWidget>

namespace nimbral {

class DashboardModel;

// The saved presets, to apply or delete, and the button that saves a new one.
class PresetsCard final : public QWidget {
    Q_OBJECT

public:
    explicit PresetsCard(DashboardModel& model, QWidget* parent = nullptr);

signals:
    // The user asked to save the current controls; the dashboard asks for the name.
    void savePresetRequested();

private:
    DashboardModel& model_;
};

} // namespace nimbral
