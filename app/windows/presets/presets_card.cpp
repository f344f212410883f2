#include "app/windows/presets/presets_card.h"

#include "app/coordinator/model/dashboard_model.h"
#include "app/windows/common/card_parts.h"
#include "app/windows/common/card_texts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace nimbral {

// Shows the selected purifier's presets. The constructor takes the heading, the save button and
// the row layout from card_parts::rowsCard. It forwards save clicks as savePresetRequested and
// rebuilds on the model changes that matter. rebuild recomputes whether saving is allowed and
// remakes one row per preset. Around widgets that are disabled or deleted, focus_ parks keyboard
// focus and later resumes it, so a focused control does not drop focus to nowhere.
PresetsCard::PresetsCard(DashboardModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    setObjectName(QStringLiteral("presetsCard"));
    const card_parts::RowsCard frame =
        card_parts::rowsCard(this, card_texts::presets(), card_texts::saveCurrent(),
                             "saveCurrentButton", card_texts::presetsHelp());
    saveCurrent_ = frame.action;
    rows_ = frame.rows;

    connect(saveCurrent_, &QPushButton::clicked, this, &PresetsCard::savePresetRequested);
    // Only these fields feed the save button's state or the rows; any other field leaves the card
    // untouched and spares remaking every row.
    connect(&model_, &DashboardModel::changed, this, [this](DashboardField field) {
        switch (field) {
        case DashboardField::snapshot:
        case DashboardField::selected:
        case DashboardField::busy:
        case DashboardField::presets:
            rebuild();
            break;
        default:
            break;
        }
    });
    // Builds the card once before any change arrives, so it is right from the start.
    rebuild();
}

void PresetsCard::rebuild() {
    const bool ready = model_.controlsReady();
    const std::optional<DeviceSnapshot>& snapshot = model_.snapshot();
    // Saving needs a snapshot that reports power on; with no snapshot the button stays disabled.
    const bool poweredOn = snapshot && snapshot->power() == true;
    const bool canSave = ready && poweredOn && !model_.busy();
    if (!canSave) {
        // Parked before setEnabled(false), because a disabled button cannot keep focus.
        focus_.parkIfFocused(saveCurrent_);
    }
    saveCurrent_->setEnabled(canSave);

    // The rows are built anew; a focused button's focus waits for its new self.
    focus_.parkIfInside(rows_);
    card_parts::clear(rows_);
    // Presets of other purifiers stay in the model but get no row here.
    for (const ControlPreset& preset : model_.presets()) {
        if (preset.deviceID == model_.selected()) {
            rows_->addWidget(presetRow(preset));
        }
    }
    // Resumed only after the new rows exist, so parked focus can reach a replacement button.
    focus_.resume();
}

QWidget* PresetsCard::presetRow(const ControlPreset& preset) {
    auto* row = new QWidget(this);
    row->setObjectName(QStringLiteral("preset_") + preset.id.toString());
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    auto* text = new QVBoxLayout;
    text->setSpacing(2);
    QLabel* title = card_parts::label(preset.title, row, frame_style::TextStyle::body, true);
    title->setObjectName(QStringLiteral("presetTitle"));
    QLabel* summary = card_parts::note(preset.summary(), row);
    summary->setObjectName(QStringLiteral("presetSummary"));
    text->addWidget(title);
    text->addWidget(summary);
    line->addLayout(text, 1);

    QPushButton* apply = card_parts::button(card_texts::apply(), row, "applyButton");
    apply->setAccessibleName(card_texts::applyPresetName(preset.title));
    apply->setAccessibleDescription(preset.summary());
    // Apply needs ready controls and an idle model but not power on, unlike saving.
    apply->setEnabled(model_.controlsReady() && !model_.busy());
    QPushButton* remove = card_parts::destructiveButton(card_texts::remove(), row, "removeButton");
    line->addWidget(apply);
    line->addWidget(remove);
    // The preset is captured by value, so a click applies the preset as it was when this row was
    // built.
    connect(apply, &QPushButton::clicked, this, [this, preset] { model_.applyPreset(preset); });
    const Uuid id = preset.id;
    // Only the id is needed for removal; unlike Apply, Remove is never disabled.
    connect(remove, &QPushButton::clicked, this, [this, id] { model_.deletePreset(id); });
    return row;
}

} // namespace nimbral
