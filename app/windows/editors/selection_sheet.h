#pragma once

#include "app/coordinator/model/dashboard_model.h"

#include <QDialog>

namespace nimbral {

// What the two editor sheets share: a window-modal sheet over the main window, for the
// purifier that was selected when it came on screen. It closes itself without sending when
// the selection moves to another purifier, and sends at most once.
class SelectionSheet : public QDialog {
    Q_OBJECT

public:
    // The purifier the sheet is for; empty until the sheet is first shown.
    const QString& deviceID() const { return deviceID_; }

protected:
    SelectionSheet(DashboardModel& model, QWidget* parent);

    // Whether the sheet may send now: shown, not sent yet, fresh state of its purifier and no
    // command waiting.
    bool canSend() const;
    // Hands one request to the model and closes; does nothing when canSend() is false.
    void submit(const ControlRequest& request);

    // Called once when the sheet comes on screen, after `deviceID` is taken.
    virtual void appeared() {}
    // Called after a model change that may change what canSend() says.
    virtual void sendabilityChanged() {}

    void showEvent(QShowEvent* event) override;

    DashboardModel& model_;

private:
    void modelChanged(DashboardField field);

    QString deviceID_;
    bool shown_ = false;
    bool sent_ = false;
};

} // namespace nimbral
