/*
 * Builds a card with one row per filter: a name, a progress bar with a percentage label, and an
 * unavailable note that shares the bar's grid cells. The constructor lays out the rows from rows_,
 * whose keys also name the child widgets. It then subscribes to the model's change signal, so
 * rebuild runs whenever the snapshot field changes. rebuild looks up each key in the snapshot's
 * state and shows either the bar and percentage or the note, never both at once.
 */
#include "app/windows/readings/filter_card.h"

#include "app/coordinator/model/dashboard_model.h"
#include "app/windows/common/card_parts.h"
#include "app/windows/common/card_texts.h"
#include "core/util/numbers.h"

#include <QGridLayout>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

namespace nimbral {
namespace {

// Minimum width of the name column, so both bars start at the same x whatever the lengths of the
// filter names.
constexpr int kNameWidth = 120;

} // namespace

// rows_ starts with null widget pointers and the loop below fills them. rebuild dereferences them,
// which is why the first rebuild call comes after the loop.
FilterCard::FilterCard(DashboardModel& model, QWidget* parent)
    : QWidget(parent), model_(model), rows_{{"hflr", nullptr, nullptr, nullptr},
                                            {"cflr", nullptr, nullptr, nullptr}} {
    setObjectName(QStringLiteral("filterCard"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    layout->addWidget(card_parts::heading(card_texts::filterLife(), this));

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(10);
    grid->setColumnMinimumWidth(0, kNameWidth);
    grid->setColumnStretch(1, 1);
    const QString names[] = {card_texts::hepaFilter(), card_texts::carbonFilter()};
    // The count 2 must match rows_ and names; row i of rows_ goes into grid row i.
    for (int i = 0; i < 2; ++i) {
        Row& row = rows_[i];
        QLabel* name = card_parts::label(names[i], this);
        row.bar = new QProgressBar(this);
        row.bar->setObjectName(QStringLiteral("%1Bar").arg(QLatin1String(row.key)));
        row.bar->setRange(0, 100);
        row.bar->setTextVisible(false);
        row.bar->setFixedHeight(8);
        row.percent = card_parts::label({}, this);
        row.percent->setObjectName(QStringLiteral("%1Percent").arg(QLatin1String(row.key)));
        // Room for the widest value in the font in use, so the bars stay aligned.
        row.percent->setMinimumWidth(
            row.percent->fontMetrics().horizontalAdvance(QStringLiteral("100%")));
        row.percent->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        row.unavailable = card_parts::note(card_texts::notAvailable(), this);
        row.unavailable->setObjectName(QStringLiteral("%1Unavailable").arg(QLatin1String(row.key)));
        grid->addWidget(name, i, 0);
        grid->addWidget(row.bar, i, 1);
        grid->addWidget(row.percent, i, 2);
        // The note spans the bar and percentage columns, sitting in the same cells. rebuild keeps
        // exactly one side visible, so they never overlap on screen.
        grid->addWidget(row.unavailable, i, 1, 1, 2);
    }
    layout->addLayout(grid);
    layout->addWidget(card_parts::note(card_texts::filterHelp(), this));

    // Only snapshot changes matter to this card; notifications for other fields are ignored.
    connect(&model_, &DashboardModel::changed, this, [this](DashboardField field) {
        if (field == DashboardField::snapshot) {
            rebuild();
        }
    });
    // The initial fill, so the card is correct before any model change arrives.
    rebuild();
}

void FilterCard::rebuild() {
    const std::optional<DeviceSnapshot>& snapshot = model_.snapshot();
    const bool ready = model_.controlsReady();
    for (Row& row : rows_) {
        // Stays empty when there is no snapshot or the key is absent from its state.
        std::optional<std::int64_t> r;
        if (snapshot) {
            const auto found = snapshot->state.constFind(QLatin1String(row.key));
            if (found != snapshot->state.constEnd()) {
                r = parseWholeInteger(found.value());
            }
        }
        // Shown only when controls are ready and the value parses within 0..100 inclusive. For
        // example, "105" or "-1" shows the note instead, as does any value while controlsReady()
        // is false.
        const bool shown = ready && r && *r >= 0 && *r <= 100;
        row.bar->setVisible(shown);
        row.percent->setVisible(shown);
        row.unavailable->setVisible(!shown);
        if (shown) {
            // The cast cannot lose digits, since the value is within 0..100 here.
            row.bar->setValue(static_cast<int>(*r));
            row.percent->setText(QString::number(*r) + QLatin1Char('%'));
        }
    }
}

} // namespace nimbral
