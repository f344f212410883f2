#pragma once

#include <QString>
#include <QWidget>

#include <cstdint>
#include <optional>

class QLabel;
class QProgressBar;

namespace nimbral {

class DashboardModel;

// Remaining life of the selected purifier's HEPA and carbon filters, as the purifier reports
// it in "hflr" and "cflr": a bar and a percentage, or "Not available" for a missing, stale or
// out-of-range value.
class FilterCard final : public QWidget {
    Q_OBJECT

public:
    explicit FilterCard(DashboardModel& model, QWidget* parent = nullptr);

    void rebuild();

private:
    struct Row {
        const char* key;
        QProgressBar* bar;
        QLabel* percent;
        QLabel* unavailable;
    };

    DashboardModel& model_;
    Row rows_[2];
};

} // namespace nimbral
