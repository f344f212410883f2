#pragma once

#include <QMainWindow>

namespace nimbral {

class Dashboard;
class DashboardModel;

// The app's main window around the dashboard. Closing it only hides it: the app keeps
// running and every later request shows the same window again with its state.
class MainWindow final : public QMainWindow {
    Q_OBJECT

public:
    explicit MainWindow(DashboardModel& model, QWidget* parent = nullptr);

    Dashboard& dashboard() const { return *dashboard_; }

    static constexpr QSize kSize{1060, 820};
    // The least size of the content, below the menu bar.
    static constexpr QSize kMinimumSize{940, 680};

private:
    Dashboard* dashboard_;
};

} // namespace nimbral
