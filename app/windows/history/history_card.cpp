/*
 * Builds the history card, with rebuild recomputing all of its content from the model's samples
 * and snapshot plus three local choices: the metric, the range in hours and the date under the
 * chart pointer. The range buttons, setMetric, the chart's pointer signals and the model's samples
 * and snapshot changes each update one input and then call rebuild. rebuild chooses between the
 * chart and a collecting-readings placeholder, finds the sample nearest the pointer for the rule
 * and the inspection line, and sets the export button and the stale note. Clearing is only
 * requested through a signal, while exporting goes straight to the model.
 */
#include "app/windows/history/history_card.h"

#include "app/coordinator/model/dashboard_model.h"
#include "app/windows/common/card_parts.h"
#include "app/windows/common/card_texts.h"
#include "app/windows/common/choice_button.h"
#include "app/windows/history/history_chart.h"

#include "core/util/clock.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace nimbral {
namespace {

constexpr int kEmptyHeight = 175;

// A small line chart, drawn rather than taken from an icon theme that may not have one.
class ChartGlyph final : public QWidget {
public:
    // Fixed at 40 by 32, matching the coordinates drawn below.
    explicit ChartGlyph(QWidget* parent) : QWidget(parent) { setFixedSize(40, 32); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The colour is read on each paint, so the glyph follows the current palette.
        painter.setPen(
            QPen(frame_style::secondary(*this), 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        // The axes first, then the data line over them.
        painter.drawPolyline(QPolygonF({{4, 3}, {4, 29}, {37, 29}}));
        painter.drawPolyline(QPolygonF({{9, 22}, {17, 13}, {24, 18}, {34, 7}}));
    }
};

} // namespace

HistoryCard::HistoryCard(DashboardModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    setObjectName(QStringLiteral("historyCard"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);

    auto* header = new QHBoxLayout;
    // The heading and unit texts start empty and are filled by rebuild.
    heading_ = card_parts::heading({}, this);
    heading_->setObjectName(QStringLiteral("historyHeading"));
    unit_ = card_parts::label({}, this, frame_style::TextStyle::callout);
    unit_->setObjectName(QStringLiteral("historyUnit"));
    header->addWidget(heading_);
    header->addStretch(1);
    header->addWidget(unit_);
    layout->addLayout(header);

    // The range picker: one row of exclusive buttons, as a segmented control.
    auto* picker = new QWidget(this);
    picker->setObjectName(QStringLiteral("historyRange"));
    picker->setAccessibleName(card_texts::historyRange());
    auto* pickerRow = new QHBoxLayout(picker);
    pickerRow->setContentsMargins(0, 0, 0, 0);
    pickerRow->setSpacing(0);
    // QButtonGroup is exclusive by default, so only one range stays checked.
    ranges_ = new QButtonGroup(this);
    for (const HistoryRange& range : kHistoryRanges) {
        auto* segment = new ChoiceButton(QString::fromLatin1(range.label), picker);
        segment->setObjectName(QStringLiteral("range%1").arg(range.hours));
        segment->setChecked(range.hours == historyHours_);
        // The button ID is the range's hours, so idClicked passes the hours straight to
        // setHistoryHours.
        ranges_->addButton(segment, range.hours);
        pickerRow->addWidget(segment, 1);
    }
    // The chosen range is filled in the accent colour with bold text. The style's own checked
    // face differs from the others by a few grey levels only; the fill stands 3:1 apart from
    // their faces, lighter than the accent where the buttons are dark.
    frame_style::followPalette(picker, [picker, this] {
        // The faces are measured on the last segment, and the text colour is then chosen against
        // the fill it will sit on.
        const QList<QColor> faces =
            frame_style::buttonFaces(*static_cast<QPushButton*>(ranges_->buttons().constLast()));
        const QColor fill = frame_style::readableOn(frame_style::accentFill(), faces, 3.0);
        const QColor text = frame_style::readableOn(frame_style::textOnAccent(), {fill});
        picker->setStyleSheet(
            QStringLiteral("QPushButton:checked { background: %1; color: %2; font-weight: 600; "
                           "border: 1px solid %1; border-radius: 4px; padding: 4px 8px; }")
                .arg(fill.name(), text.name()));
    });
    connect(ranges_, &QButtonGroup::idClicked, this, &HistoryCard::setHistoryHours);
    layout->addWidget(picker);

    body_ = new QStackedWidget(this);
    empty_ = new QWidget(body_);
    empty_->setObjectName(QStringLiteral("collectingReadings"));
    // rebuild gives body_ this same height whenever the placeholder is the current page.
    empty_->setFixedHeight(kEmptyHeight);
    auto* emptyColumn = new QVBoxLayout(empty_);
    emptyColumn->addStretch(1);
    auto* glyph = new ChartGlyph(empty_);
    emptyColumn->addWidget(glyph, 0, Qt::AlignHCenter);
    QLabel* emptyTitle = card_parts::label(card_texts::collectingTitle(), empty_,
                                           frame_style::TextStyle::body, true);
    emptyColumn->addWidget(emptyTitle, 0, Qt::AlignHCenter);
    QLabel* emptyText = card_parts::note(card_texts::collectingText(), empty_);
    emptyText->setAlignment(Qt::AlignHCenter);
    emptyColumn->addWidget(emptyText);
    emptyColumn->addStretch(1);
    chart_ = new HistoryChart(body_);
    chart_->setAccent(frame_style::accent());
    body_->addWidget(empty_);
    body_->addWidget(chart_);
    layout->addWidget(body_);
    // Every pointer move sets the inspected date and so rebuilds the whole card.
    connect(chart_, &HistoryChart::pointerMoved, this, &HistoryCard::setInspectedDate);
    // Leaving the chart clears the inspected date, which also removes the rule.
    connect(chart_, &HistoryChart::pointerLeft, this, [this] { setInspectedDate(std::nullopt); });

    inspection_ = card_parts::note({}, this);
    inspection_->setObjectName(QStringLiteral("inspectionLine"));
    layout->addWidget(inspection_);

    auto* footer = new QHBoxLayout;
    footer->addWidget(card_parts::note(card_texts::savedLocally(), this), 1);
    export_ = card_parts::button(card_texts::exportCsv(), this, "exportHistoryButton");
    clear_ = card_parts::button(card_texts::clearHistory(), this, "clearHistoryButton");
    footer->addWidget(export_);
    footer->addWidget(clear_);
    layout->addLayout(footer);
    connect(export_, &QPushButton::clicked, this, [this] { model_.exportHistory(); });
    // The card clears nothing itself; it only re-emits the click.
    connect(clear_, &QPushButton::clicked, this, &HistoryCard::clearHistoryRequested);

    stale_ = card_parts::note(card_texts::staleNote(), this);
    stale_->setObjectName(QStringLiteral("staleNote"));
    layout->addWidget(stale_);

    connect(&model_, &DashboardModel::changed, this, [this](DashboardField field) {
        // Only samples and snapshot changes affect the card; all other fields are ignored.
        if (field == DashboardField::samples || field == DashboardField::snapshot) {
            rebuild();
        }
    });
    // Fills the texts, the page and the notes before the first show.
    rebuild();
}

void HistoryCard::setMetric(AirMetric metric) {
    metric_ = metric;
    rebuild();
}

void HistoryCard::setHistoryHours(int hours) {
    historyHours_ = hours;
    // An hours value with no matching button leaves the checked segment as it was, but is still
    // used for the window.
    if (QAbstractButton* segment = ranges_->button(hours)) {
        segment->setChecked(true);
    }
    // A pointer date from the old range may fall outside the new window, so the inspection is
    // dropped.
    inspectedDate_.reset();
    rebuild();
}

void HistoryCard::setInspectedDate(std::optional<double> date) {
    inspectedDate_ = date;
    rebuild();
}

void HistoryCard::rebuild() {
    heading_->setText(card_texts::historyHeading(title(metric_)));
    unit_->setText(unit(metric_));

    // wallNow() is read afresh on each rebuild, so the window is measured against the time of the
    // latest rebuild.
    const HistoryWindow window = historyWindow(model_.samples(), metric_, historyHours_, wallNow());
    // Cleared first so that a missing pointer date, or no nearby point, leaves no inspected sample
    // from an earlier rebuild.
    inspected_.reset();
    if (inspectedDate_) {
        if (const std::optional<ChartPoint> candidate =
                nearestCandidate(window.points, *inspectedDate_)) {
            // This takes two steps: first the chart point nearest the date among the window's
            // points, then nearestSample from that point and the date.
            inspected_ = nearestSample(*candidate, *inspectedDate_);
        }
    }

    // At least two points are needed to make a line; zero or one point shows the placeholder
    // instead.
    const bool drawn = window.points.size() >= 2;
    body_->setCurrentWidget(drawn ? static_cast<QWidget*>(chart_) : empty_);
    // QStackedWidget sizes itself to its tallest page, so the height is fixed to the page being
    // shown.
    body_->setFixedHeight(drawn ? HistoryChart::kHeight : kEmptyHeight);
    if (drawn) {
        QList<QPointF> points;
        points.reserve(static_cast<qsizetype>(window.points.size()));
        for (const ChartPoint& point : window.points) {
            points.append(QPointF(point.date, point.value));
        }
        chart_->setPoints(points, window.start, window.end, title(metric_), unit(metric_));
        // The rule follows the inspected sample's date, not the raw pointer date.
        chart_->setRule(inspected_ ? std::optional<double>(inspected_->date) : std::nullopt);
    }
    // The text is still set while hidden, so it is current when the chart shows again.
    inspection_->setVisible(drawn);
    inspection_->setText(inspectionLine(metric_, inspectedDate_, inspected_));

    // Export is offered for any stored sample, even when too few fall in the window to draw.
    export_->setEnabled(!model_.samples().empty());
    const std::optional<DeviceSnapshot>& snapshot = model_.snapshot();
    // The stale note also shows when there is no snapshot at all.
    stale_->setVisible(!snapshot || snapshot->sensorsStale());
}

} // namespace nimbral
