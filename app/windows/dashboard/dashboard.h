#pragma once

#include "app/coordinator/model/dashboard_model.h"

#include <QDialog>
#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;

namespace nimbral {

class ControlsCard;
class FilterCard;
class HistoryCard;
class PresetsCard;
class ReadingsGrid;
class SchedulesCard;
class StartingFocus;
class Sidebar;
class StatusCard;

// The main window's content: the sidebar beside a scrolling column with the status line and
// connection buttons, the feedback line, then either the sign-in card (no purifier snapshot)
// or the purifier's cards, and the footer. It reads the model and calls its closures; it
// never writes a model field. Redraws are gathered into one per event-loop turn.
class FittedLabel;

class Dashboard final : public QWidget {
    Q_OBJECT

public:
    explicit Dashboard(DashboardModel& model, QWidget* parent = nullptr);

    DashboardModel& model() const { return model_; }

    // The fan-speed slider's value. It follows the selection and, while no command is pending,
    // the selected purifier's reported speed.
    double speed() const { return speed_; }
    void setSpeed(double speed);
    // The save-preset alert's name field as last left.
    const QString& presetName() const { return presetName_; }

    // Presents the delete-history confirmation and the save-preset alert (asked for by the
    // history and presets cards). Window-modal; each returns at once.
    void showClearHistory();
    void showSavePreset();
    QMessageBox* clearHistoryDialog() const { return clearHistoryDialog_; }
    QDialog* savePresetAlert() const { return savePresetAlert_; }

    // Brings the view up to date with the model now instead of on the next turn.
    void refreshNow();

    // The window's least content size, or what the content needs where that is more.
    QSize minimumSizeHint() const override;

signals:
    void speedChanged(double speed);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void modelChanged();
    void refreshUpdateLine();
    QWidget* buildMainColumn();
    QWidget* buildTopBar();
    QWidget* buildFeedbackLine();
    QWidget* buildSignInCard();
    QWidget* buildPurifierCards();
    static QWidget* onCard(QWidget* content, QWidget* parent);

    DashboardModel& model_;
    QString presetName_;
    double speed_ = 1.0;
    bool refreshPending_ = false;
    QTimer ticker_;

    // What the speed observers compare against.
    QString lastSelected_;
    std::optional<std::int64_t> lastSnapshotSpeed_;

    Sidebar* sidebar_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    FittedLabel* name_ = nullptr;
    QLabel* connectionIcon_ = nullptr;
    QLabel* connection_ = nullptr;
    QLabel* updateLine_ = nullptr;
    QPushButton* refresh_ = nullptr;
    QPushButton* connect_ = nullptr;
    QWidget* feedbackLine_ = nullptr;
    QLabel* feedbackIcon_ = nullptr;
    QLabel* feedbackText_ = nullptr;
    QWidget* signInCard_ = nullptr;
    QPushButton* signIn_ = nullptr;
    QWidget* purifierCards_ = nullptr;
    StatusCard* statusCard_ = nullptr;
    ControlsCard* controlsCard_ = nullptr;
    ReadingsGrid* readingsGrid_ = nullptr;
    HistoryCard* historyCard_ = nullptr;
    FilterCard* filterCard_ = nullptr;
    PresetsCard* presetsCard_ = nullptr;
    SchedulesCard* schedulesCard_ = nullptr;
    QPointer<QMessageBox> clearHistoryDialog_;
    QPointer<QDialog> savePresetAlert_;
    // The keyboard starts on the selected purifier's row.
    StartingFocus* startingFocus_ = nullptr;
};

} // namespace nimbral
