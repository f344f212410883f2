#pragma once

#include <QWidget>

class QLabel;

namespace nimbral {

class DashboardModel;
enum class DashboardField;

// The selected purifier at a glance: a drawing of a purifier, one word saying whether it is
// purifying, and whether its airflow is automatic. Reads the model only.
class StatusCard final : public QWidget {
    Q_OBJECT

public:
    explicit StatusCard(DashboardModel& model, QWidget* parent = nullptr);

    QString stateWord() const;
    QString caption() const;

    // Brings the card up to date with the model now instead of on the next turn.
    void refreshNow();

private:
    void modelChanged(DashboardField field);

    DashboardModel& model_;
    QLabel* word_ = nullptr;
    QLabel* caption_ = nullptr;
    bool refreshPending_ = false;
};

} // namespace nimbral
