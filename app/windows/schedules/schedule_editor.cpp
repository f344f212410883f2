/*
 * A window-modal dialog that collects one weekly schedule and hands it to the model. The
 * constructor builds the form with defaults: the current local time, every day on, night mode as
 * the control, speed 4 and the on box checked. It wires title and day changes to updateSave. The
 * target purifier is fixed on first show. canSave requires that the model's selection still
 * matches it, a title within the length limit, and at least one day. save passes schedule() to the
 * model's addSchedule and accepts only when that returns true; a selection write naming another
 * purifier rejects the open dialog.
 */
#include "app/windows/schedules/schedule_editor.h"

#include "app/coordinator/model/dashboard_model.h"
#include "app/windows/common/card_texts.h"
#include "app/windows/common/frame_style.h"
#include "app/windows/common/locale_text.h"
#include "app/windows/common/wheel_guard.h"
#include "core/calendar/calendar.h"
#include "core/schedules/weekly_schedule.h"
#include "core/text/grapheme_count.h"
#include "core/util/clock.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTimeEdit>
#include <QToolButton>
#include <QVBoxLayout>

namespace nimbral {

// The order here is the picker's order. Each item's data is actionName of its action, which
// actionChanged and schedule() read back.
const ScheduleEditor::Action ScheduleEditor::kActions[7] = {
    {"Power", ControlAction::setPower},
    {"Auto mode", ControlAction::setAutoMode},
    {"Night mode", ControlAction::setNightMode},
    {"Fan speed", ControlAction::setFanSpeed},
    {"Oscillation", ControlAction::setOscillation},
    {"Forward airflow", ControlAction::setFrontAirflow},
    {"Continuous monitoring", ControlAction::setContinuousMonitoring},
};

namespace {

// Fixed width of the dialog; its height follows its contents.
constexpr int kEditorWidth = 540;

} // namespace

ScheduleEditor::ScheduleEditor(DashboardModel& model, QWidget* parent)
    : QDialog(parent), model_(model) {
    setObjectName(QStringLiteral("scheduleEditor"));
    setWindowTitle(card_texts::scheduleWindowTitle());
    // WindowModal blocks only the parent window's chain, not the whole application.
    setWindowModality(Qt::WindowModal);
    setFixedWidth(kEditorWidth);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 18, 20, 16);
    layout->setSpacing(10);

    auto* heading = new QLabel(card_texts::weeklySchedule(), this);
    QFont headingFont = heading->font();
    // The heading is bold, at 1.25 times the default point size.
    headingFont.setPointSizeF(headingFont.pointSizeF() * 1.25);
    headingFont.setBold(true);
    heading->setFont(headingFont);
    layout->addWidget(heading);

    auto* note = new QLabel(card_texts::editorNote(), this);
    note->setWordWrap(true);
    frame_style::useSecondaryText(note);
    layout->addWidget(note);

    auto* form = new QFormLayout;
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    title_ = new QLineEdit(card_texts::defaultScheduleTitle(), this);
    title_->setObjectName(QStringLiteral("scheduleTitle"));
    form->addRow(card_texts::name(), title_);

    // The time of day at which the sheet was made, in local time; seconds are not kept.
    const Calendar::Fields now = Calendar().fields(wallNow());
    time_ = new QTimeEdit(QTime(now.hour, now.minute), this);
    time_->setObjectName(QStringLiteral("scheduleTime"));
    time_->setDisplayFormat(QStringLiteral("HH:mm"));
    form->addRow(card_texts::time(), time_);
    layout->addLayout(form);

    // One toggle per day, Sunday first whatever the locale's first day of the week.
    auto* dayRow = new QHBoxLayout;
    dayRow->setSpacing(4);
    const QStringList names = locale_text::shortWeekdays();
    // day runs 1..7 and is stored at days_[day - 1]. schedule() uses the same numbering for
    // weekdays, so day 1 is the first of shortWeekdays. A missing name gives an empty label.
    for (int day = 1; day <= 7; ++day) {
        auto* toggle = new QToolButton(this);
        toggle->setObjectName(QStringLiteral("day%1").arg(day));
        toggle->setText(names.value(day - 1));
        toggle->setCheckable(true);
        toggle->setChecked(true);
        toggle->setMinimumWidth(56);
        connect(toggle, &QToolButton::toggled, this, &ScheduleEditor::updateSave);
        days_[day - 1] = toggle;
        dayRow->addWidget(toggle);
    }
    // A day that is on shows in the accent colour, so the row reads at a glance.
    for (QToolButton* toggle : days_) {
        toggle->setStyleSheet(
            QStringLiteral(
                "QToolButton { padding: 4px 6px; border: 1px solid palette(mid); border-radius: "
                "5px; }"
                "QToolButton:checked { background: %1; color: %2; border-color: %1; }")
                .arg(frame_style::accentFill().name(), frame_style::textOnAccent().name()));
    }
    dayRow->addStretch(1);
    layout->addLayout(dayRow);

    auto* controlForm = new QFormLayout;
    action_ = new QComboBox(this);
    action_->setObjectName(QStringLiteral("scheduleAction"));
    for (const Action& entry : kActions) {
        action_->addItem(QString::fromLatin1(entry.label), actionName(entry.action));
    }
    // Night mode is the preselected control; findData looks its item up by action name.
    action_->setCurrentIndex(action_->findData(actionName(ControlAction::setNightMode)));
    controlForm->addRow(card_texts::control(), action_);
    layout->addLayout(controlForm);

    auto* valueRow = new QHBoxLayout;
    speedLabel_ = new QLabel(this);
    speed_ = new QSpinBox(this);
    speed_->setObjectName(QStringLiteral("scheduleSpeed"));
    // Speed runs 1..10 and starts at 4. The label beside it follows the value through the
    // valueChanged connection below.
    speed_->setRange(1, 10);
    speed_->setSingleStep(1);
    speed_->setValue(4);
    speed_->setButtonSymbols(QAbstractSpinBox::PlusMinus);
    speedLabel_->setText(card_texts::fanSpeed(speed_->value()));
    enabled_ = new QCheckBox(card_texts::enabledOn(), this);
    enabled_->setObjectName(QStringLiteral("scheduleEnabled"));
    enabled_->setChecked(true);
    valueRow->addWidget(speedLabel_);
    valueRow->addWidget(speed_);
    valueRow->addWidget(enabled_);
    valueRow->addStretch(1);
    layout->addLayout(valueRow);
    // Runs after every input has been created, since it is handed the whole dialog.
    wheel_guard::guardControls(this);

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* cancel = buttons->addButton(card_texts::cancel(), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    // Cancel never becomes the default on focus, so Return reaches Save.
    cancel->setAutoDefault(false);
    saveButton_ = buttons->addButton(card_texts::saveSchedule(), QDialogButtonBox::AcceptRole);
    saveButton_->setObjectName(QStringLiteral("saveScheduleButton"));
    saveButton_->setDefault(true);
    layout->addWidget(buttons);

    connect(title_, &QLineEdit::textChanged, this, &ScheduleEditor::updateSave);
    connect(speed_, &QSpinBox::valueChanged, this,
            [this](int value) { speedLabel_->setText(card_texts::fanSpeed(value)); });
    connect(action_, &QComboBox::currentIndexChanged, this, &ScheduleEditor::actionChanged);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(saveButton_, &QPushButton::clicked, this, &ScheduleEditor::save);
    // Only writes to the selection matter here; other model fields do not affect this sheet.
    connect(&model_, &DashboardModel::changed, this, [this](DashboardField field) {
        if (field == DashboardField::selected) {
            selectionWritten();
        }
    });
    // Both run once so that the value widgets and Save's state match the defaults. Save stays
    // disabled until showEvent sets shown_.
    actionChanged();
    updateSave();
}

void ScheduleEditor::showEvent(QShowEvent* event) {
    if (!shown_) {
        // The schedule is for the purifier selected when the sheet came on screen.
        shown_ = true;
        deviceID_ = model_.selected();
        // Rechecked now that deviceID_ is set, which can enable Save.
        updateSave();
    }
    QDialog::showEvent(event);
}

void ScheduleEditor::selectionWritten() {
    // Save's state depends on the selection matching deviceID_, so it is rechecked on every
    // selection write.
    updateSave();
    // A rewrite of the same selection keeps the sheet; another purifier closes it unsaved.
    if (shown_ && isVisible() && model_.selected() != deviceID_) {
        reject();
    }
}

void ScheduleEditor::actionChanged() {
    // Fan speed shows the spinner and its label and hides the on box; every other action shows the
    // on box instead.
    const bool fanSpeed =
        actionNamed(action_->currentData().toString()) == ControlAction::setFanSpeed;
    speedLabel_->setVisible(fanSpeed);
    speed_->setVisible(fanSpeed);
    enabled_->setVisible(!fanSpeed);
}

bool ScheduleEditor::canSave() const {
    const QString title = title_->text();
    bool anyDay = false;
    for (const QToolButton* day : days_) {
        anyDay = anyDay || day->isChecked();
    }
    // All must hold: the sheet has been shown, the title is non-empty and within kMaxTitleLength
    // as counted by graphemeCount, at least one day is on, and the selection is unchanged since
    // the sheet was shown.
    return shown_ && !title.isEmpty() && graphemeCount(title) <= WeeklySchedule::kMaxTitleLength &&
           anyDay && model_.selected() == deviceID_;
}

void ScheduleEditor::updateSave() {
    saveButton_->setEnabled(canSave());
}

WeeklySchedule ScheduleEditor::schedule() const {
    // Days go in as 1..7 in toggle order; the std::set keeps them sorted and unique.
    std::set<std::int64_t> weekdays;
    for (int day = 1; day <= 7; ++day) {
        if (days_[day - 1]->isChecked()) {
            weekdays.insert(day);
        }
    }
    // Both values go with every control; the action picks the one its change uses.
    ControlRequest request;
    request.action = action_->currentData().toString();
    request.enabled = enabled_->isChecked();
    request.speed = speed_->value();
    const QTime time = time_->time();
    // Seconds are dropped; only the hour and minute reach the schedule.
    return WeeklySchedule(deviceID_, title_->text(), weekdays, time.hour(), time.minute(), request);
}

void ScheduleEditor::save() {
    // Checked again because save is public and can be called directly. A missing addSchedule
    // callback leaves the sheet open.
    if (!canSave() || !model_.addSchedule) {
        return;
    }
    // A refused schedule keeps the sheet open with its fields intact for another try.
    if (model_.addSchedule(schedule())) {
        accept();
    }
}

} // namespace nimbral
