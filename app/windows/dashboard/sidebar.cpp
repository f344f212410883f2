#include "app/windows/dashboard/sidebar.h"

#include "app/coordinator/model/dashboard_model.h"
#include "app/windows/dashboard/dashboard_texts.h"
#include "app/windows/common/frame_style.h"
#include "app/windows/dashboard/purifier_row.h"
#include "app/windows/common/symbols.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <utility>

namespace nimbral {

using namespace frame_style;

Sidebar::Sidebar(DashboardModel& model, QWidget* parent)
    : QWidget(parent), model_(model), list_(new QVBoxLayout), empty_(new QLabel(this)),
      rowBox_(newRowBox(this)) {
    setObjectName(QStringLiteral("sidebar"));
    setFixedWidth(220);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(14, 18, 14, 14);
    layout->setSpacing(14);

    auto* title = new QWidget(this);
    auto* titleLayout = new QHBoxLayout(title);
    titleLayout->setContentsMargins(0, 0, 0, 0);
    titleLayout->setSpacing(6);
    QFont titleFont = textFont(TextStyle::title2, true);
    auto* titleIcon = new QLabel(title);
    int iconSize = QFontMetrics(titleFont).height();
    titleIcon->setPixmap(symbolPixmap(Symbol::wind, iconSize, accent(), devicePixelRatioF()));
    auto* titleText = new QLabel(dashboard_texts::appName(), title);
    titleText->setFont(titleFont);
    followPalette(titleText, [titleText, title] {
        QPalette titleColors = titleText->palette();
        titleColors.setColor(QPalette::WindowText, accentText(title->palette()));
        titleText->setPalette(titleColors);
    });
    titleLayout->addWidget(titleIcon);
    titleLayout->addWidget(titleText);
    titleLayout->addStretch();
    layout->addWidget(title);

    auto* heading = new QLabel(dashboard_texts::yourPurifiers(), this);
    heading->setFont(textFont(TextStyle::caption, true));
    useSecondaryText(heading);
    layout->addWidget(heading);

    // The list scrolls when its rows do not fit, so that each row keeps its height and the
    // settings button stays in the window. It shows the sidebar's own background.
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("purifierList"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->viewport()->setAutoFillBackground(false);
    auto* listBox = new QWidget(scroll);
    // As wide as the sidebar gives, whatever width the rows' names would take.
    listBox->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    listBox->setLayout(list_);
    list_->setContentsMargins(0, 0, 0, 0);
    list_->setSpacing(2);
    empty_->setParent(listBox);
    rowBox_->setParent(listBox);
    empty_->setObjectName(QStringLiteral("noPurifiers"));
    empty_->setText(dashboard_texts::noPurifiers());
    empty_->setFont(textFont(TextStyle::callout));
    useSecondaryText(empty_);
    list_->addWidget(empty_);
    list_->addWidget(rowBox_);
    list_->addStretch(1);
    scroll->setWidget(listBox);
    // Set after setWidget(), which makes the widget fill its background.
    listBox->setAutoFillBackground(false);
    layout->addWidget(scroll, 1);

    layout->addSpacing(20);

    auto* settings = new QPushButton(
        dashboard_texts::settingsButton().replace(u'&', QStringLiteral("&&")), this);
    followPalette(settings, [settings] {
        settings->setIcon(symbolIcon(Symbol::gear, settings->palette().color(QPalette::ButtonText),
                                     QStringLiteral("configure")));
    });
    settings->setObjectName(QStringLiteral("settingsButton"));
    settings->setFlat(true);
    settings->setCursor(Qt::PointingHandCursor);
    settings->setStyleSheet(QStringLiteral("text-align: left; padding: 4px 2px;"));
    connect(settings, &QPushButton::clicked, this, [this] { model_.settings(); });
    layout->addWidget(settings, 0, Qt::AlignLeft);

    refresh();
}

void Sidebar::refresh() {
    const QList<DeviceEntry>& devices = model_.devices();
    const QString& selected = model_.selected();
    bool same = rows_.size() == devices.size();
    for (qsizetype i = 0; same && i < devices.size(); ++i) {
        same = rows_[i]->id() == devices[i].id && rows_[i]->name() == devices[i].name;
    }
    if (!same) {
        // A row shown into a shown list lays the whole window out again, once per row, which
        // took seconds for a pairing of a thousand purifiers. The rows go into a box that is
        // not shown yet, which then takes the old box's place and shows them in one pass.
        QWidget* box = newRowBox(rowBox_->parentWidget());
        auto* boxLayout = static_cast<QVBoxLayout*>(box->layout());
        QList<PurifierRow*> rows;
        rows.reserve(devices.size());
        for (const DeviceEntry& entry : devices) {
            auto* row = new PurifierRow(entry.id, entry.name, box);
            connect(row, &PurifierRow::clicked, this, [this, id = entry.id] { model_.select(id); });
            boxLayout->addWidget(row);
            rows.append(row);
        }
        delete list_->replaceWidget(rowBox_, box);
        delete rowBox_;
        rowBox_ = box;
        rows_ = std::move(rows);
    }
    empty_->setVisible(devices.isEmpty());
    rowBox_->setVisible(!devices.isEmpty());
    for (PurifierRow* row : rows_) {
        row->setSelected(row->id() == selected);
    }
}

PurifierRow* Sidebar::selectedRow() const {
    for (PurifierRow* row : rows_) {
        if (row->isSelected()) {
            return row;
        }
    }
    return nullptr;
}

QWidget* Sidebar::newRowBox(QWidget* parent) {
    auto* box = new QWidget(parent);
    box->hide();
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    return box;
}

void Sidebar::paintEvent(QPaintEvent*) {
    // A bar material: the window colour, a shade darker.
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::Window).darker(104));
}

} // namespace nimbral
