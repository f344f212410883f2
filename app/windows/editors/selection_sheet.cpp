/*
 * Gives the editor sheets a shared lifetime: a sheet deletes itself on close, takes the selected
 * purifier's serial on its first show, and from then on watches the model's change signal. If the
 * selection moves to another purifier, the sheet is rejected. Changes to the selection, snapshot
 * or busy state let the subclass re-evaluate its buttons through sendabilityChanged.
 */
#include "app/windows/editors/selection_sheet.h"

namespace nimbral {

SelectionSheet::SelectionSheet(DashboardModel& model, QWidget* parent)
    : QDialog(parent), model_(model) {
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowModality(Qt::WindowModal);
    connect(&model_, &DashboardModel::changed, this, &SelectionSheet::modelChanged);
}

bool SelectionSheet::canSend() const {
    return shown_ && !sent_ && model_.controlsReady() && !model_.busy() &&
           model_.selected() == deviceID_;
}

void SelectionSheet::submit(const ControlRequest& request) {
    if (!canSend()) {
        return;
    }
    // This is set before the model is called, so a second submit finds canSend false and the sheet
    // sends at most once.
    sent_ = true;
    // When the model has no submit handler set, the sheet still closes as if it had sent.
    if (model_.submit) {
        model_.submit(request);
    }
    accept();
}

void SelectionSheet::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Later shows, after a hide, keep the first serial and do not call appeared again.
    if (!shown_) {
        deviceID_ = model_.selected();
        shown_ = true;
        appeared();
        sendabilityChanged();
    }
}

void SelectionSheet::modelChanged(DashboardField field) {
    if (!shown_) {
        return;
    }
    // A write of the same serial is no change of selection.
    if (field == DashboardField::selected && model_.selected() != deviceID_) {
        reject();
        return;
    }
    if (field == DashboardField::selected || field == DashboardField::snapshot ||
        field == DashboardField::busy) {
        sendabilityChanged();
    }
}

} // namespace nimbral
