/*
 * Builds the main window's content: a sidebar of purifiers and a scrolling column with the top
 * bar, a feedback line, a sign-in card and the purifier's cards. It redraws the parts it owns from
 * DashboardModel. Model changes are gathered into one queued refreshNow per event-loop turn, and
 * that refresh also decides whether the sign-in card or the purifier cards show. The dashboard
 * holds the airflow speed: it pushes the speed to the controls card through speedChanged and takes
 * the user's edits back through speedEdited. A one-second timer keeps the update line current
 * while the widget is shown. The clear-history and save-preset dialogs are each kept to one open
 * at a time.
 */
#include "app/windows/dashboard/dashboard.h"
#include "app/windows/alerts/alert_style.h"

#include "app/windows/controls/controls_card.h"
#include "app/windows/controls/status_card.h"
#include "app/windows/dashboard/dashboard_texts.h"
#include "app/windows/dashboard/fitted_label.h"
#include "app/windows/dashboard/focus_keeper.h"
#include "app/windows/dashboard/main_window.h"
#include "app/windows/common/frame_style.h"
#include "app/windows/dashboard/purifier_row.h"
#include "app/windows/dashboard/sidebar.h"
#include "app/windows/common/symbols.h"
#include "app/windows/history/history_card.h"
#include "app/windows/readings/filter_card.h"
#include "app/windows/presets/presets_card.h"
#include "app/windows/readings/readings_grid.h"
#include "app/windows/schedules/schedules_card.h"
#include "app/windows/common/wheel_guard.h"
#include "core/util/clock.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace nimbral {

using namespace frame_style;

namespace {

// Doubles each ampersand so the button shows it as a character instead of taking it as a mnemonic
// marker: "Save & close" becomes "Save && close".
QString buttonText(QString text) {
    return text.replace(u'&', QStringLiteral("&&"));
}

using frame_style::plainLabel;

// Sets both text roles, so widgets that draw with either role take the colour.
void setTextColor(QWidget* widget, const QColor& color) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    widget->setPalette(palette);
}

// Keeps the main column's scroll area at least as wide as the column can be laid out: the
// column scrolls down, never sideways, so a wider column (a larger font) widens the window's
// least size instead of running past its edge.
class ColumnWidthKeeper final : public QObject {
public:
    // Parented to the scroll area, so it lives and dies with it. The first keep runs at once, so
    // the width is right before any event arrives.
    ColumnWidthKeeper(QScrollArea* scroll, QWidget* column) : QObject(scroll), scroll_(scroll) {
        column->installEventFilter(this);
        keep(*column);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // A layout request follows a change in the column's content, and a font change alters the
        // text size. Either one can change the column's least width.
        if (event->type() == QEvent::LayoutRequest || event->type() == QEvent::FontChange) {
            keep(*static_cast<QWidget*>(watched));
        }
        // Returning false lets the column still handle every event that is watched here.
        return false;
    }

private:
    void keep(const QWidget& column) {
        // The column's least width plus room for the vertical scroll bar, which takes width from
        // the viewport when it appears. For example, a 600-pixel column with a 15-pixel bar needs
        // 615.
        const int least =
            column.minimumSizeHint().width() + scroll_->verticalScrollBar()->sizeHint().width();
        // The width is set only when it changes, so repeated layout requests with the same width
        // leave the scroll area alone.
        if (scroll_->minimumWidth() != least) {
            scroll_->setMinimumWidth(least);
        }
    }

    QScrollArea* scroll_;
};

// A rounded background behind a card's content: the text colour, faint, so that it shows
// on light and dark windows alike.
class CardFrame final : public QWidget {
public:
    explicit CardFrame(QWidget* parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        // Inset half a pixel on each side, with 12-pixel corners. A 5 % alpha of the text colour
        // gives a light tint on dark windows and a grey one on light windows.
        path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
        QColor fill = palette().color(QPalette::WindowText);
        fill.setAlphaF(0.05f);
        p.fillPath(path, fill);
    }
};

QPixmap feedbackPixmap(const QString& outcome, const QColor& primary, const QColor& warning,
                       qreal ratio, int size) {
    // The outcome strings match those that refreshNow tests. Any other outcome gets the info icon
    // in the primary colour.
    if (outcome == QLatin1String("pending")) {
        return symbolPixmap(Symbol::clock, size, primary, ratio);
    }
    if (outcome == QLatin1String("success")) {
        // Success ignores the primary colour and always uses the accent.
        return symbolPixmap(Symbol::checkmarkCircle, size, accent(), ratio);
    }
    if (outcome == QLatin1String("failure")) {
        return symbolPixmap(Symbol::warningTriangle, size, warning, ratio);
    }
    return symbolPixmap(Symbol::infoCircle, size, primary, ratio);
}

} // namespace

Dashboard::Dashboard(DashboardModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    setObjectName(QStringLiteral("dashboard"));
    QPalette tinted = palette();
    // Highlight and Link take the accent colour for every child that inherits this palette.
    tinted.setColor(QPalette::Highlight, accent());
    tinted.setColor(QPalette::Link, accent());
    setPalette(tinted);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    sidebar_ = new Sidebar(model_, this);
    layout->addWidget(sidebar_);
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::VLine);
    divider->setFrameShadow(QFrame::Plain);
    // A faint line in the text colour, on light and dark windows alike.
    followPalette(divider, [divider, this] {
        // A plain VLine draws with the palette's foreground, so setTextColor recolours the line.
        // The colour is taken from the dashboard's palette at 15 % alpha.
        QColor line = palette().color(QPalette::WindowText);
        line.setAlphaF(0.15f);
        setTextColor(divider, line);
    });
    layout->addWidget(divider);
    layout->addWidget(buildMainColumn(), 1);
    wheel_guard::guardControls(this);
    // The lambda names the sidebar's selected row, and refreshNow calls place() at the end of
    // every refresh.
    startingFocus_ =
        new StartingFocus(this, [this]() -> QWidget* { return sidebar_->selectedRow(); });

    // Seeded before the first refreshNow, which therefore sees no change of selection or reported
    // speed and leaves speed_ as it is.
    lastSelected_ = model_.selected();
    lastSnapshotSpeed_ = model_.snapshot() ? model_.snapshot()->speed() : std::nullopt;
    connect(&model_, &DashboardModel::changed, this, &Dashboard::modelChanged);
    // The timer is set up here, but it runs only between showEvent and hideEvent.
    ticker_.setInterval(1000);
    connect(&ticker_, &QTimer::timeout, this, &Dashboard::refreshUpdateLine);
    refreshNow();
}

QWidget* Dashboard::buildMainColumn() {
    scroll_ = new QScrollArea(this);
    scroll_->setObjectName(QStringLiteral("mainColumn"));
    scroll_->setFrameShape(QFrame::NoFrame);
    // widgetResizable makes the column take the viewport's width. Because the horizontal bar is
    // off, ColumnWidthKeeper must stop the viewport from becoming narrower than the column.
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Not a Tab stop: it shows no focus and has no name; Tab through the controls scrolls it.
    scroll_->setFocusPolicy(Qt::NoFocus);
    auto* column = new QWidget(scroll_);
    column->setObjectName(QStringLiteral("column"));
    column->setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(28, 24, 28, 24);
    layout->setSpacing(18);
    layout->addWidget(buildTopBar());
    layout->addWidget(buildFeedbackLine());
    layout->addWidget(buildSignInCard());
    layout->addWidget(buildPurifierCards());
    layout->addStretch(1);
    auto* footer = plainLabel(dashboard_texts::footer(), column);
    footer->setObjectName(QStringLiteral("footer"));
    footer->setFont(textFont(TextStyle::caption));
    footer->setWordWrap(true);
    useSecondaryText(footer);
    layout->addWidget(footer);
    scroll_->setWidget(column);
    // Created after setWidget. It installs itself as the column's event filter and is owned by the
    // scroll area.
    new ColumnWidthKeeper(scroll_, column);
    return scroll_;
}

QWidget* Dashboard::buildTopBar() {
    auto* bar = new QWidget(this);
    auto* layout = new QHBoxLayout(bar);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);

    auto* status = new QWidget(bar);
    auto* statusLayout = new QVBoxLayout(status);
    statusLayout->setContentsMargins(0, 0, 0, 0);
    statusLayout->setSpacing(4);
    // A long name is cut with an ellipsis rather than pushing the buttons out of the window.
    name_ = new FittedLabel(1, status);
    name_->setObjectName(QStringLiteral("purifierName"));
    name_->setFont(textFont(TextStyle::largeTitle, true));
    statusLayout->addWidget(name_);
    auto* connectionRow = new QHBoxLayout;
    connectionRow->setSpacing(6);
    connectionIcon_ = new QLabel(status);
    connectionIcon_->setObjectName(QStringLiteral("connectionIcon"));
    connection_ = plainLabel({}, status);
    connection_->setObjectName(QStringLiteral("connectionLabel"));
    connection_->setFont(textFont(TextStyle::callout));
    connection_->setWordWrap(true);
    connectionRow->addWidget(connectionIcon_);
    connectionRow->addWidget(connection_, 1);
    statusLayout->addLayout(connectionRow);
    updateLine_ = plainLabel({}, status);
    updateLine_->setObjectName(QStringLiteral("updateLine"));
    updateLine_->setFont(textFont(TextStyle::caption));
    useSecondaryText(updateLine_);
    statusLayout->addWidget(updateLine_);
    layout->addWidget(status, 1, Qt::AlignTop);

    refresh_ = new QPushButton(buttonText(dashboard_texts::refreshButton()), bar);
    refresh_->setObjectName(QStringLiteral("refreshButton"));
    followPalette(refresh_, [button = refresh_] {
        button->setIcon(symbolIcon(Symbol::refresh, button->palette().color(QPalette::ButtonText),
                                   QStringLiteral("view-refresh")));
    });
    // refreshNow enables this button only while the snapshot reports a connection.
    connect(refresh_, &QPushButton::clicked, this, [this] { model_.refresh(); });
    layout->addWidget(refresh_, 0, Qt::AlignTop);
    connect_ = new QPushButton(bar);
    connect_->setObjectName(QStringLiteral("connectionButton"));
    // One button serves for connect, disconnect and cancel. Which action happens is left to
    // connectDevice, and refreshNow only sets the matching title.
    connect(connect_, &QPushButton::clicked, this, [this] { model_.connectDevice(); });
    layout->addWidget(connect_, 0, Qt::AlignTop);
    return bar;
}

QWidget* Dashboard::buildFeedbackLine() {
    auto* line = new CardFrame(this);
    feedbackLine_ = line;
    line->setObjectName(QStringLiteral("feedbackLine"));
    auto* layout = new QHBoxLayout(line);
    layout->setContentsMargins(12, 8, 12, 8);
    layout->setSpacing(8);
    feedbackIcon_ = new QLabel(line);
    feedbackIcon_->setObjectName(QStringLiteral("feedbackIcon"));
    feedbackText_ = plainLabel({}, line);
    feedbackText_->setObjectName(QStringLiteral("feedbackText"));
    feedbackText_->setFont(textFont(TextStyle::callout));
    feedbackText_->setWordWrap(true);
    // Selectable, so the text of a message can be copied.
    feedbackText_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(feedbackIcon_, 0, Qt::AlignTop);
    layout->addWidget(feedbackText_, 1);
    return line;
}

QWidget* Dashboard::buildSignInCard() {
    signInCard_ = new QWidget(this);
    signInCard_->setObjectName(QStringLiteral("signInCard"));
    auto* layout = new QVBoxLayout(signInCard_);
    layout->setContentsMargins(24, 48, 24, 48);
    layout->setSpacing(14);
    auto* icon = new QLabel(signInCard_);
    icon->setPixmap(symbolPixmap(Symbol::airPurifier, 72, accent(), devicePixelRatioF()));
    icon->setAlignment(Qt::AlignCenter);
    layout->addWidget(icon);
    auto* title = plainLabel(dashboard_texts::signInTitle(), signInCard_);
    title->setFont(textFont(TextStyle::title));
    title->setAlignment(Qt::AlignCenter);
    layout->addWidget(title);
    auto* body = plainLabel(dashboard_texts::signInBody(), signInCard_);
    body->setAlignment(Qt::AlignCenter);
    body->setWordWrap(true);
    useSecondaryText(body);
    layout->addWidget(body);
    signIn_ = new QPushButton(buttonText(dashboard_texts::signInButton()), signInCard_);
    signIn_->setObjectName(QStringLiteral("signInButton"));
    // As the default button, Enter in the window presses it.
    signIn_->setDefault(true);
    signIn_->setCursor(Qt::PointingHandCursor);
    const QColor fill = accentFill();
    // In the style sheet, %1 is the accent fill, %2 the pressed shade (darker by factor 120), %3
    // the disabled background (the accent lighter by factor 150) and %4 the text colour on the
    // accent. arg fills the markers by number, not by the order in which they appear.
    signIn_->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: %4; border: none; border-radius: "
                       "6px; padding: 7px 18px; font-weight: 600; }"
                       "QPushButton:pressed { background: %2; }"
                       "QPushButton:disabled { background: %3; color: rgba(255,255,255,0.8); }")
            .arg(fill.name(), fill.darker(120).name(), accent().lighter(150).name(),
                 textOnAccent().name()));
    connect(signIn_, &QPushButton::clicked, this, [this] { model_.pair(); });
    layout->addWidget(signIn_, 0, Qt::AlignHCenter);
    return signInCard_;
}

// Wraps any content in a CardFrame with 16 by 14 margins. The caller adds the returned frame to
// its layout, not the content.
QWidget* Dashboard::onCard(QWidget* content, QWidget* parent) {
    auto* card = new CardFrame(parent);
    card->setObjectName(QStringLiteral("card"));
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(16, 14, 16, 14);
    layout->addWidget(content);
    return card;
}

QWidget* Dashboard::buildPurifierCards() {
    purifierCards_ = new QWidget(this);
    purifierCards_->setObjectName(QStringLiteral("purifierCards"));
    auto* layout = new QVBoxLayout(purifierCards_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);

    auto* firstRow = new QHBoxLayout;
    firstRow->setSpacing(16);
    statusCard_ = new StatusCard(model_, purifierCards_);
    QWidget* statusFrame = onCard(statusCard_, purifierCards_);
    // The card's own width, or more where its words need it in a larger font.
    statusFrame->setMinimumWidth(205);
    // With the Minimum policy the frame may grow past 205, but the controls card beside it, with
    // stretch 1, takes the spare width.
    statusFrame->setSizePolicy(QSizePolicy::Minimum, statusFrame->sizePolicy().verticalPolicy());
    firstRow->addWidget(statusFrame, 0, Qt::AlignTop);
    controlsCard_ = new ControlsCard(model_, purifierCards_);
    firstRow->addWidget(onCard(controlsCard_, purifierCards_), 1, Qt::AlignTop);
    layout->addLayout(firstRow);

    readingsGrid_ = new ReadingsGrid(model_, purifierCards_);
    layout->addWidget(readingsGrid_);
    historyCard_ = new HistoryCard(model_, purifierCards_);
    layout->addWidget(onCard(historyCard_, purifierCards_));
    filterCard_ = new FilterCard(model_, purifierCards_);
    layout->addWidget(onCard(filterCard_, purifierCards_));
    presetsCard_ = new PresetsCard(model_, purifierCards_);
    layout->addWidget(onCard(presetsCard_, purifierCards_));
    schedulesCard_ = new SchedulesCard(model_, purifierCards_);
    layout->addWidget(onCard(schedulesCard_, purifierCards_));

    // The round trip works like this: a slider move emits speedEdited, and setSpeed stores the
    // value and emits speedChanged back to the card. A repeated value stops at setSpeed's equality
    // check, so the two signals do not bounce back and forth.
    connect(this, &Dashboard::speedChanged, controlsCard_, &ControlsCard::setSpeed);
    connect(controlsCard_, &ControlsCard::speedEdited, this, &Dashboard::setSpeed);
    connect(historyCard_, &HistoryCard::clearHistoryRequested, this, &Dashboard::showClearHistory);
    // Choosing a metric in the readings grid switches the history card to that metric.
    connect(readingsGrid_, &ReadingsGrid::metricChosen, historyCard_, &HistoryCard::setMetric);
    connect(presetsCard_, &PresetsCard::savePresetRequested, this, &Dashboard::showSavePreset);
    return purifierCards_;
}

QSize Dashboard::minimumSizeHint() const {
    // The window's least size, or more where the content needs it (a larger font).
    return QWidget::minimumSizeHint().expandedTo(MainWindow::kMinimumSize);
}

// The only place speed_ changes, and speedChanged is emitted only for a new value.
void Dashboard::setSpeed(double speed) {
    if (speed_ == speed) {
        return;
    }
    speed_ = speed;
    emit speedChanged(speed_);
}

void Dashboard::modelChanged() {
    if (refreshPending_) {
        return;
    }
    refreshPending_ = true;
    // The lambda checks the flag again because refreshNow may have run directly in the meantime,
    // from changeEvent for example, and cleared it. The queued call then does nothing.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (refreshPending_) {
                refreshNow();
            }
        },
        Qt::QueuedConnection);
}

void Dashboard::refreshNow() {
    refreshPending_ = false;
    const std::optional<DeviceSnapshot>& snapshot = model_.snapshot();

    // The slider follows a new selection at once, and the purifier's own speed reports unless
    // the user's command is still pending.
    std::optional<std::int64_t> snapshotSpeed = snapshot ? snapshot->speed() : std::nullopt;
    // With no reported speed the value is 1, the slider's lowest end.
    auto speedValue = [&] {
        return snapshotSpeed ? static_cast<double>(*snapshotSpeed) : 1.0;
    };
    // For example, if reports go from 3 to 5 on the same purifier, the slider moves to 5 unless
    // model_.busy() holds, in which case the user's pending value stays. lastSnapshotSpeed_ is
    // updated either way, so a 5 reported while busy is not applied later when busy clears.
    if (model_.selected() != lastSelected_) {
        setSpeed(speedValue());
    } else if (snapshotSpeed != lastSnapshotSpeed_ && !model_.busy()) {
        setSpeed(speedValue());
    }
    lastSelected_ = model_.selected();
    lastSnapshotSpeed_ = snapshotSpeed;

    sidebar_->refresh();

    name_->setFullText(snapshot ? snapshot->name : dashboard_texts::noPurifierTitle());
    bool ready = model_.controlsReady();
    // The status icon is as tall as one line of the connection text.
    int iconSize = connection_->fontMetrics().height();
    connectionIcon_->setPixmap(
        ready ? symbolPixmap(Symbol::checkmarkCircleFill, iconSize, accent(), devicePixelRatioF())
              : symbolPixmap(Symbol::wifiSlash, iconSize, secondary(*this), devicePixelRatioF()));
    connectionIcon_->setProperty("ready", ready);
    connection_->setText(model_.connection());
    refreshUpdateLine();

    bool connected = snapshot && snapshot->connected;
    refresh_->setEnabled(connected);
    // Connected takes priority over connecting, so a connected purifier shows the disconnect title
    // even if connecting() is also true.
    QString connectTitle = connected             ? dashboard_texts::disconnect()
                           : model_.connecting() ? dashboard_texts::cancelConnection()
                                                 : dashboard_texts::connect();
    connect_->setText(buttonText(connectTitle));
    // The button is disabled while loading and when no purifier is selected.
    connect_->setEnabled(!model_.loading() && !model_.selected().isEmpty());

    const std::optional<QString>& feedback = model_.feedback();
    // With no feedback the whole line is hidden. The old text and icon stay underneath until the
    // next feedback replaces them.
    feedbackLine_->setVisible(feedback.has_value());
    if (feedback) {
        const QString& outcome = model_.commandOutcome();
        QColor primary = palette().color(QPalette::WindowText);
        QColor warning = orange(palette());
        // Success text uses accentText, failure text the orange warning colour, and pending or any
        // other outcome the plain text colour.
        QColor textColor = outcome == QLatin1String("success")   ? accentText(palette())
                           : outcome == QLatin1String("failure") ? warning
                                                                 : primary;
        feedbackText_->setText(*feedback);
        setTextColor(feedbackText_, textColor);
        feedbackIcon_->setPixmap(feedbackPixmap(outcome, primary, warning, devicePixelRatioF(),
                                                feedbackText_->fontMetrics().height()));
        // The property uses the same four names that feedbackPixmap chooses between, and every
        // unknown outcome is stored as "info".
        feedbackIcon_->setProperty("outcome", outcome == QLatin1String("pending") ||
                                                      outcome == QLatin1String("success") ||
                                                      outcome == QLatin1String("failure")
                                                  ? outcome
                                                  : QStringLiteral("info"));
    }

    // Exactly one of the sign-in card and the purifier cards shows: the sign-in card without a
    // snapshot, the purifier cards with one.
    signInCard_->setVisible(!snapshot);
    signIn_->setEnabled(!model_.loading());
    purifierCards_->setVisible(snapshot.has_value());

    // Rows built since the last turn (purifiers, presets, schedules) take their place in the
    // Tab order instead of its end.
    orderTabChain(this);
    // Placed last, after the sidebar refresh and the tab ordering above.
    startingFocus_->place();
}

void Dashboard::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The status icon and the feedback line's colours are worked out from the palette.
    if (event->type() == QEvent::PaletteChange && updateLine_) {
        refreshNow();
    }
}

void Dashboard::refreshUpdateLine() {
    const std::optional<DeviceSnapshot>& snapshot = model_.snapshot();
    std::optional<double> updated;
    // The snapshot's sensor time comes first. Without it, the date of the newest stored sample is
    // used, so the line can still say when readings last arrived.
    if (snapshot && snapshot->sensorsAt) {
        updated = snapshot->sensorsAt;
    } else if (!model_.samples().empty()) {
        updated = model_.samples().back().date();
    }
    if (!updated) {
        updateLine_->setText(dashboard_texts::waitingForReading());
        return;
    }
    double now = wallNow();
    // Whether the line counts as live depends only on the snapshot's staleness, even when the time
    // comes from the samples.
    bool live = snapshot && !snapshot->sensorsStaleAt(now);
    updateLine_->setText(dashboard_texts::updateLine(live, *updated, now));
}

void Dashboard::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Refreshed at once, so a window shown after a long hide does not show an old age for up to a
    // second.
    refreshUpdateLine();
    ticker_.start();
}

void Dashboard::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    ticker_.stop();
}

void Dashboard::showClearHistory() {
    // Only one alert is open at a time: a second request brings the open one to the front.
    if (clearHistoryDialog_) {
        clearHistoryDialog_->raise();
        return;
    }
    QMessageBox* dialog = newAlert(this, "clearHistoryDialog", QMessageBox::Warning,
                                   dashboard_texts::clearHistoryWindowTitle());
    clearHistoryDialog_ = dialog;
    dialog->setText(dashboard_texts::clearHistoryTitle());
    dialog->setInformativeText(dashboard_texts::clearHistoryMessage());
    QPushButton* remove = dialog->addButton(buttonText(dashboard_texts::clearHistoryButton()),
                                            QMessageBox::DestructiveRole);
    remove->setObjectName(QStringLiteral("deleteHistoryButton"));
    frame_style::markDestructive(*remove);
    QPushButton* cancel = dialog->addButton(QMessageBox::Cancel);
    // Cancel is both the default and the escape button, so Enter and Esc close the alert without
    // clearing the history.
    dialog->setDefaultButton(cancel);
    dialog->setEscapeButton(cancel);
    fitToText(*dialog);
    // Only the destructive button clears the history; the captured pointer tells it apart from the
    // other clicked buttons.
    connect(dialog, &QMessageBox::buttonClicked, this, [this, remove](QAbstractButton* button) {
        if (button == remove) {
            model_.clearHistory();
        }
    });
    dialog->open();
}

void Dashboard::showSavePreset() {
    if (savePresetAlert_) {
        savePresetAlert_->raise();
        return;
    }
    auto* alert = new QDialog(this);
    savePresetAlert_ = alert;
    alert->setObjectName(QStringLiteral("savePresetAlert"));
    // Deleted on close, so the next request builds a fresh alert.
    alert->setAttribute(Qt::WA_DeleteOnClose);
    // Window-modal: it blocks only the main window.
    alert->setWindowModality(Qt::WindowModal);
    alert->setWindowTitle(dashboard_texts::savePresetWindowTitle());
    auto* layout = new QVBoxLayout(alert);
    layout->setContentsMargins(20, 18, 20, 14);
    layout->setSpacing(10);
    auto* title = plainLabel(dashboard_texts::savePresetTitle(), alert);
    title->setFont(textFont(TextStyle::body, true));
    layout->addWidget(title);
    auto* message = plainLabel(dashboard_texts::savePresetMessage(), alert);
    message->setWordWrap(true);
    layout->addWidget(message);
    auto* field = new QLineEdit(alert);
    field->setObjectName(QStringLiteral("presetName"));
    field->setPlaceholderText(dashboard_texts::savePresetPlaceholder());
    // Filled with any name the user typed in an earlier, cancelled alert.
    field->setText(presetName_);
    layout->addWidget(field);
    auto* buttons = new QDialogButtonBox(alert);
    QPushButton* cancel =
        buttons->addButton(buttonText(dashboard_texts::cancel()), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    QPushButton* save =
        buttons->addButton(buttonText(dashboard_texts::save()), QDialogButtonBox::AcceptRole);
    save->setObjectName(QStringLiteral("saveButton"));
    save->setDefault(true);
    layout->addWidget(buttons);
    alert->setMinimumWidth(380);
    // The name survives a cancelled alert; only a save empties it.
    connect(field, &QLineEdit::textEdited, this,
            [this](const QString& text) { presetName_ = text; });
    connect(buttons, &QDialogButtonBox::rejected, alert, &QDialog::reject);
    connect(buttons, &QDialogButtonBox::accepted, alert, [this, alert, field] {
        // The name is read before accept closes the alert and is passed on exactly as typed, empty
        // included.
        QString name = field->text();
        alert->accept();
        model_.savePreset(name);
        // Cleared only after a save, so the next alert starts empty.
        presetName_.clear();
    });
    alert->open();
    // Focus goes to the name field after open, so typing starts there.
    field->setFocus();
}

} // namespace nimbral
