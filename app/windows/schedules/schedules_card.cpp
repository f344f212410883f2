/*
 * Lists the selected purifier's weekly schedules as rows and opens the editor that adds one.
 * rebuild runs on selection, schedule-list and snapshot changes. It enables Add only when there is
 * a selection and schedules are writable, then clears and recreates every row whose schedule's
 * deviceID matches the selection, with focus_ parking and resuming keyboard focus around the
 * rebuild. Each row's switch and Remove button call the model directly. The switch is set back to
 * its stored state at once and changes only when a rebuild brings a new list.
 */
#include "app/windows/schedules/schedules_card.h"

#include "app/coordinator/model/dashboard_model.h"
#include "app/windows/common/card_parts.h"
#include "app/windows/common/card_texts.h"
#include "app/windows/common/locale_text.h"
#include "app/windows/schedules/schedule_editor.h"
#include "core/calendar/calendar.h"
#include "core/util/clock.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <cstdio>

namespace nimbral {

SchedulesCard::SchedulesCard(DashboardModel& model, QWidget* parent)
    : QWidget(parent), model_(model) {
    setObjectName(QStringLiteral("schedulesCard"));
    const card_parts::RowsCard frame =
        card_parts::rowsCard(this, card_texts::weeklySchedules(), card_texts::addSchedule(),
                             "addScheduleButton", card_texts::schedulesHelp());
    add_ = frame.action;
    rows_ = frame.rows;

    connect(add_, &QPushButton::clicked, this, &SchedulesCard::showEditor);
    connect(&model_, &DashboardModel::changed, this, [this](DashboardField field) {
        if (field == DashboardField::selected || field == DashboardField::schedules ||
            field == DashboardField::snapshot) {
            rebuild();
        }
    });
    rebuild();
}

ScheduleEditor* SchedulesCard::editor() const {
    return editor_;
}

void SchedulesCard::showEditor() {
    // editor_ is a QPointer, so it turns null once the sheet deletes itself on close, and the next
    // click builds a new one. While one exists, clicks only raise it.
    if (editor_) {
        editor_->raise();
        return;
    }
    auto* editor = new ScheduleEditor(model_, window());
    editor->setAttribute(Qt::WA_DeleteOnClose);
    editor_ = editor;
    // open shows the sheet without blocking this call.
    editor->open();
}

QStringList SchedulesCard::scheduleDetails(const WeeklySchedule& schedule, double now) {
    QStringList lines;
    char time[16];
    // Zero-padded 24-hour time: hour 7 and minute 5 give "07:05".
    std::snprintf(time, sizeof time, "%02d:%02d", static_cast<int>(schedule.hour),
                  static_cast<int>(schedule.minute));
    lines.append(QString::fromLatin1(time));

    const QStringList names = locale_text::shortWeekdays();
    QStringList days;
    for (const std::int64_t day : schedule.weekdays) { // a std::set: ascending
        // Day numbers map to shortWeekdays at day - 1; a number outside 1..7 gives an empty name
        // through value().
        days.append(names.value(static_cast<qsizetype>(day - 1)));
    }
    lines.append(days.join(QLatin1Char(' ')));

    // No line is added when nextOccurrence returns none.
    if (const std::optional<double> next = schedule.nextOccurrence(now, Calendar())) {
        lines.append(card_texts::next(locale_text::mediumDateShortTime(*next)));
    }
    if (schedule.result) {
        lines.append(*schedule.result);
    }
    return lines;
}

void SchedulesCard::rebuild() {
    // Add needs both a selected purifier and a model that accepts schedule writes.
    const bool canAdd = !model_.selected().isEmpty() && model_.schedulesWritable;
    if (!canAdd) {
        focus_.parkIfFocused(add_);
    }
    add_->setEnabled(canAdd);
    // The rows are built anew; a focused switch or button's focus waits for its new self.
    focus_.parkIfInside(rows_);
    card_parts::clear(rows_);
    // One timestamp serves all the rows, so their next-run lines are computed against the same
    // moment.
    const double now = wallNow();
    for (const WeeklySchedule& schedule : model_.schedules()) {
        if (schedule.deviceID == model_.selected()) {
            rows_->addWidget(scheduleRow(schedule, now));
        }
    }
    focus_.resume();
}

QWidget* SchedulesCard::scheduleRow(const WeeklySchedule& schedule, double now) {
    auto* row = new QWidget(this);
    row->setObjectName(QStringLiteral("schedule_") + schedule.id.toString());
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);

    auto* toggle = new QCheckBox(card_parts::literal(schedule.title), row);
    toggle->setObjectName(QStringLiteral("scheduleToggle"));
    toggle->setChecked(schedule.enabled);
    line->addWidget(toggle, 1, Qt::AlignTop);

    QLabel* details = card_parts::note(scheduleDetails(schedule, now).join(QLatin1Char('\n')), row);
    details->setObjectName(QStringLiteral("scheduleDetails"));
    details->setWordWrap(false);
    details->setAlignment(Qt::AlignRight | Qt::AlignTop);
    line->addWidget(details, 0, Qt::AlignTop);

    QPushButton* remove =
        card_parts::destructiveButton(card_texts::remove(), row, "removeScheduleButton");
    line->addWidget(remove, 0, Qt::AlignTop);

    // The id and stored state are copied into the lambdas, so the lambdas do not keep a reference
    // to schedule after this call.
    const Uuid id = schedule.id;
    const bool stored = schedule.enabled;
    connect(toggle, &QCheckBox::clicked, this, [this, toggle, id, stored](bool enabled) {
        // The switch shows what is stored: put it back now; a change the controller accepts
        // comes back as a new list, and a refused one leaves it as it was.
        {
            const QSignalBlocker blocker(toggle);
            toggle->setChecked(stored);
        }
        model_.toggleSchedule(id, enabled);
    });
    // Remove asks the model directly, with no confirmation; the row goes away when a rebuild
    // follows the new list.
    connect(remove, &QPushButton::clicked, this, [this, id] { model_.removeSchedule(id); });
    return row;
}

} // namespace nimbral
