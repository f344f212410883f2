/*
 * Builds the oscillation sheet around range_, its only editable state. The sweep buttons and the
 * two steppers each compute a new range and pass it to setRange, which stores it and calls refresh
 * to redraw the dial, the stepper texts and the Apply state. When the sheet first appears,
 * appeared replaces range_ with the purifier's reported angles. Apply builds a request from range_
 * and submits it only while canApply holds. Model changes reach the sheet only through
 * sendabilityChanged, which re-evaluates just the Apply button.
 */
#include "app/windows/editors/oscillation_editor.h"

#include "app/windows/controls/controls_card_texts.h"
#include "app/windows/editors/oscillation_dial.h"
#include "app/windows/editors/sheet_style.h"
#include "app/windows/editors/stepper.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace nimbral {

namespace texts = controls_card_texts;
using oscillation::kMaxAngle;
using oscillation::kMinAngle;

OscillationEditor::OscillationEditor(DashboardModel& model, QWidget* parent)
    : SelectionSheet(model, parent) {
    setObjectName(QStringLiteral("oscillationEditor"));
    setWindowTitle(texts::oscillationWindowTitle());

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(sheet_style::kMargin, sheet_style::kMargin, sheet_style::kMargin,
                               sheet_style::kMargin);
    layout->setSpacing(12);
    layout->addWidget(sheet_style::heading(texts::oscillationHeading(), this));
    layout->addWidget(sheet_style::note(texts::oscillationNote(), this));

    dial_ = new OscillationDial(this);
    layout->addWidget(dial_);

    auto* sweeps = new QHBoxLayout;
    for (const std::int64_t width : oscillation::kSweepWidths) {
        auto* button = new QPushButton(texts::sweepButton(width), this);
        // Not auto-default, so Return keeps going to Apply, the dialog's default button, rather
        // than to a focused sweep button.
        button->setAutoDefault(false);
        connect(button, &QPushButton::clicked, this,
                [this, width] { setRange(oscillation::sweep(range_, width)); });
        sweepButtons_.append(button);
        sweeps->addWidget(button);
    }
    sweeps->addStretch(1);
    layout->addLayout(sweeps);

    auto* steppers = new QHBoxLayout;
    start_ = new Stepper(this);
    end_ = new Stepper(this);
    start_->setSubject(texts::startAngleSubject());
    end_->setSubject(texts::endAngleSubject());
    connect(start_, &Stepper::stepped, this, [this](int direction) {
        // Each end steps on its own, so low can pass high, and the dial then draws the arc
        // wrapping through 0°. A reported value outside 5 to 355 lands on the nearer bound at its
        // first step; for example, 400 goes to 355.
        setRange({steppedValue(range_.low, direction, kMinAngle, kMaxAngle), range_.high});
    });
    connect(end_, &Stepper::stepped, this, [this](int direction) {
        setRange({range_.low, steppedValue(range_.high, direction, kMinAngle, kMaxAngle)});
    });
    steppers->addWidget(start_);
    steppers->addSpacing(24);
    steppers->addWidget(end_);
    layout->addLayout(steppers);

    layout->addWidget(sheet_style::caption(texts::oscillationCaption(), this));

    auto* buttons = new QDialogButtonBox(this);
    cancel_ = buttons->addButton(texts::cancel(), QDialogButtonBox::RejectRole);
    cancel_->setAutoDefault(false);
    apply_ = buttons->addButton(texts::applyRange(), QDialogButtonBox::AcceptRole);
    apply_->setDefault(true);
    layout->addWidget(buttons);

    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(apply_, &QPushButton::clicked, this, [this] {
        // The click does nothing while canApply is false, and submit checks canSend once more
        // before sending.
        if (canApply()) {
            submit(request());
        }
    });

    setFixedWidth(sheet_style::kWidth);
    // This runs before the sheet is shown, while canSend is still false, so Apply starts disabled.
    refresh();
}

ControlRequest OscillationEditor::request() const {
    ControlRequest request = ControlRequest::of(ControlAction::setOscillationAngles);
    request.deviceID = deviceID();
    request.angleLow = range_.low;
    request.angleHigh = range_.high;
    return request;
}

bool OscillationEditor::canApply() const {
    // Apply also needs the request's changes() to return a value; canSend covers the sheet's own
    // state and the model's.
    return canSend() && request().changes().has_value();
}

void OscillationEditor::setRange(oscillation::Range range) {
    range_ = range;
    refresh();
}

void OscillationEditor::appeared() {
    // The reported angles are taken unclamped, and a snapshot with no value gives 5 and 355.
    range_ = oscillation::reported(model_.snapshot());
    refresh();
}

void OscillationEditor::sendabilityChanged() {
    apply_->setEnabled(canApply());
}

void OscillationEditor::refresh() {
    dial_->setRange(range_);
    start_->setText(texts::startAngle(range_.low));
    start_->setStepsEnabled(canStepDown(range_.low, kMinAngle), canStepUp(range_.low, kMaxAngle));
    end_->setText(texts::endAngle(range_.high));
    end_->setStepsEnabled(canStepDown(range_.high, kMinAngle), canStepUp(range_.high, kMaxAngle));
    apply_->setEnabled(canApply());
}

} // namespace nimbral
