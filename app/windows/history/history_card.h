#pragma once

#include <QWidget>

namespace nimbral {

class DashboardModel;

// The selected purifier's air history as a chart, with export and clear.
class HistoryCard final : public QWidget {
    Q_OBJECT

public:
    explicit HistoryCard(DashboardModel& model, QWidget* parent = nullptr);

signals:
    // The user asked to delete the local air history; the dashboard asks for confirmation.
    void clearHistoryRequested();

private:
    DashboardModel& model_;
};

} // namespace nimbral
