#pragma once

#include <QList>
#include <QWidget>

class QLabel;
class QVBoxLayout;

namespace nimbral {

class DashboardModel;
class PurifierRow;

// The main window's left column: the app's title, the purifier list and the settings button.
// A row click hands the row's serial to the model's select action and changes nothing else.
class Sidebar final : public QWidget {
    Q_OBJECT

public:
    explicit Sidebar(DashboardModel& model, QWidget* parent = nullptr);

    // Rebuilds the list from the model's devices and selection.
    void refresh();

    const QList<PurifierRow*>& rows() const { return rows_; }
    // The selected purifier's row, or nullptr.
    PurifierRow* selectedRow() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // A box for the rows, filled while it is not shown.
    QWidget* newRowBox(QWidget* parent);

    DashboardModel& model_;
    QVBoxLayout* list_;
    QLabel* empty_;
    QWidget* rowBox_;
    QList<PurifierRow*> rows_;
};

} // namespace nimbral
