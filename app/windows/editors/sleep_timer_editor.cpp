/*
 * Builds the sleep-timer sheet around minutes_, its one editable value. The picker and the stepper
 * both call setMinutes, which stores the value unclamped and calls refresh to rebuild the picker,
 * relabel the stepper and update the buttons. Start sends minutes_ and Turn timer off sends 0,
 * each through send, which builds one ControlAction::setSleepTimer request for the sheet's device
 * and hands it to submit. Model changes reach the sheet only through sendabilityChanged, which
 * enables both sending buttons exactly when canSend holds.
 */
#include "app/windows/editors/sleep_timer_editor.h"

#include "app/windows/common/symbols.h"
#include "app/windows/controls/controls_card_texts.h"
#include "app/windows/editors/sheet_style.h"
#include "app/windows/editors/stepper.h"
#include "app/windows/common/wheel_guard.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>

namespace nimbral {

namespace texts = controls_card_texts;

SleepTimerEditor::SleepTimerEditor(DashboardModel& model, QWidget* parent)
    : SelectionSheet(model, parent) {
    setObjectName(QStringLiteral("sleepTimerEditor"));
    setWindowTitle(texts::sleepTimerWindowTitle());

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(sheet_style::kMargin, sheet_style::kMargin, sheet_style::kMargin,
                               sheet_style::kMargin);
    layout->setSpacing(12);

    auto* headingRow = new QHBoxLayout;
    auto* icon = new QLabel(this);
    icon->setPixmap(symbolPixmap(Symbol::timer, 22, palette().color(QPalette::WindowText),
                                 devicePixelRatioF()));
    headingRow->addWidget(icon);
    headingRow->addWidget(sheet_style::heading(texts::sleepTimer(), this), 1);
    layout->addLayout(headingRow);
    layout->addWidget(sheet_style::note(texts::timerNote(), this));

    auto* form = new QFormLayout;
    picker_ = new QComboBox(this);
    picker_->setAccessibleName(texts::duration());
    form->addRow(texts::duration(), picker_);
    wheel_guard::guard(picker_);
    layout->addLayout(form);
    stepper_ = new Stepper(this);
    stepper_->setSubject(texts::timerSubject());
    layout->addWidget(stepper_);

    // "Turn timer off" ends what runs, as a reset does; the desktop puts that role apart at
    // the leading edge.
    auto* buttons = new QDialogButtonBox(this);
    turnOff_ = buttons->addButton(texts::turnTimerOff(), QDialogButtonBox::ResetRole);
    // Only Start timer is the default button, so Return starts the timer rather than turning it
    // off.
    turnOff_->setAutoDefault(false);
    cancel_ = buttons->addButton(texts::cancel(), QDialogButtonBox::RejectRole);
    cancel_->setAutoDefault(false);
    start_ = buttons->addButton(texts::startTimer(), QDialogButtonBox::AcceptRole);
    start_->setDefault(true);
    layout->addStretch(1);
    layout->addWidget(buttons);

    connect(picker_, &QComboBox::activated, this,
            [this](int index) { setMinutes(picker_->itemData(index).toLongLong()); });
    connect(stepper_, &Stepper::stepped, this, [this](int direction) {
        // A step from outside 1 to 540 lands on the nearer bound; from inside the range it moves
        // by one minute.
        setMinutes(steppedValue(minutes_, direction, kMinMinutes, kMaxMinutes));
    });
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(turnOff_, &QPushButton::clicked, this, [this] { send(0); });
    connect(start_, &QPushButton::clicked, this, [this] { send(minutes_); });

    setFixedWidth(sheet_style::kWidth);
    // This runs before the sheet is shown, so both sending buttons start disabled until canSend
    // holds.
    refresh();
}

void SleepTimerEditor::setMinutes(std::int64_t minutes) {
    minutes_ = minutes;
    refresh();
}

void SleepTimerEditor::refresh() {
    {
        // The picker lists the fixed durations, then the current choice when it is none of
        // them, so that it always shows what "Start timer" would send.
        const QSignalBlocker blocker(picker_);
        // Clearing and refilling the picker would otherwise emit its index signals; the blocker
        // keeps them quiet for this block.
        picker_->clear();
        for (const std::int64_t duration : kDurations) {
            picker_->addItem(texts::minutes(duration), QVariant::fromValue<qlonglong>(duration));
        }
        // For example, minutes 31 after one + from 30 lists the eight durations and then a ninth
        // item for 31.
        if (std::find(kDurations.begin(), kDurations.end(), minutes_) == kDurations.end()) {
            picker_->addItem(texts::minutes(minutes_), QVariant::fromValue<qlonglong>(minutes_));
        }
        // findData matches the item holding minutes_, which the two steps above make sure exists.
        picker_->setCurrentIndex(picker_->findData(QVariant::fromValue<qlonglong>(minutes_)));
    }
    stepper_->setText(texts::minutes(minutes_));
    stepper_->setStepsEnabled(canStepDown(minutes_, kMinMinutes), canStepUp(minutes_, kMaxMinutes));
    // Called directly so that a change of minutes also renews the buttons, even though their state
    // depends only on canSend.
    sendabilityChanged();
}

void SleepTimerEditor::sendabilityChanged() {
    const bool sendable = canSend();
    turnOff_->setEnabled(sendable);
    start_->setEnabled(sendable);
}

void SleepTimerEditor::send(std::int64_t minutes) {
    ControlRequest request = ControlRequest::of(ControlAction::setSleepTimer);
    request.deviceID = deviceID();
    request.minutes = minutes;
    // submit ignores the request while canSend is false, and otherwise sends it and closes the
    // sheet.
    submit(request);
}

} // namespace nimbral
