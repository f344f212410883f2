/*
 * Builds the purifier's controls card: a title with a busy indicator, the power and Auto tiles,
 * the speed slider with Apply, and a collapsible group of switches, the oscillation range and the
 * sleep timer. A user action goes out through the model's send callback when one is set, as an
 * action name with an optional on/off value and an optional speed. What the card shows comes back
 * from the model: modelChanged turns snapshot, busy and selection changes into one queued
 * refreshNow, which sets captions, checks, enabled states, tooltips and texts from the
 * controls_state helpers. Each switch is recorded in switches_ with its key and action so
 * refreshNow can update it.
 */
#include "app/windows/controls/controls_card.h"

#include "app/coordinator/model/dashboard_model.h"
#include "app/windows/common/symbols.h"
#include "app/windows/controls/control_tile.h"
#include "app/windows/controls/controls_state.h"
#include "app/windows/controls/controls_card_texts.h"
#include "app/windows/common/frame_style.h"
#include "app/windows/editors/oscillation_editor.h"
#include "app/windows/editors/sleep_timer_editor.h"

#include <QCheckBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace nimbral {

using namespace frame_style;
namespace texts = controls_card_texts;
namespace state = controls_state;

namespace {

// The slider's range, the first speed label and the clamp in setSpeed.
constexpr int kMinSpeed = 1;
constexpr int kMaxSpeed = 10;

using frame_style::plainLabel;

QLabel* secondaryLabel(const QString& text, QWidget* parent, TextStyle style) {
    // The text is shown as plain text, in the secondary colour of the parent's palette.
    QLabel* label = plainLabel(text, parent);
    label->setFont(textFont(style));
    useSecondaryText(label);
    return label;
}

} // namespace

ControlsCard::ControlsCard(DashboardModel& model, QWidget* parent)
    : QWidget(parent), model_(model) {
    setObjectName(QStringLiteral("controlsCard"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(14);

    auto* header = new QHBoxLayout;
    QLabel* title = plainLabel(texts::controlsTitle(), this);
    title->setFont(textFont(TextStyle::title2, true));
    header->addWidget(title);
    header->addStretch(1);
    progress_ = new QProgressBar(this);
    progress_->setObjectName(QStringLiteral("busyIndicator"));
    // A range of 0 to 0 makes the bar an endless busy animation.
    progress_->setRange(0, 0);
    progress_->setTextVisible(false);
    progress_->setFixedSize(60, 8);
    // Showing and hiding the indicator must not move the rest of the card.
    QSizePolicy keepPlace = progress_->sizePolicy();
    keepPlace.setRetainSizeWhenHidden(true);
    progress_->setSizePolicy(keepPlace);
    header->addWidget(progress_);
    layout->addLayout(header);

    auto* tiles = new QHBoxLayout;
    tiles->setSpacing(10);
    power_ = new ControlTile(Symbol::power, texts::power(), this);
    power_->setObjectName(QStringLiteral("powerTile"));
    auto_ = new ControlTile(Symbol::autoMode, texts::autoMode(), this);
    auto_->setObjectName(QStringLiteral("autoTile"));
    // Equal stretch gives each tile half the row.
    tiles->addWidget(power_, 1);
    tiles->addWidget(auto_, 1);
    layout->addLayout(tiles);
    // A tile asks for the opposite of what the purifier reports.
    connect(power_, &ControlTile::clicked, this, [this] {
        // With no send callback set, a click does nothing.
        if (model_.send) {
            // If the model reports "fpwr" on, the click sends false; no speed goes with it.
            model_.send(actionName(ControlAction::setPower),
                        !state::isOn(model_, QStringLiteral("fpwr")), std::nullopt);
        }
    });
    connect(auto_, &ControlTile::clicked, this, [this] {
        if (model_.send) {
            model_.send(actionName(ControlAction::setAutoMode),
                        !state::isOn(model_, QStringLiteral("auto")), std::nullopt);
        }
    });

    layout->addWidget(buildSpeedSection());
    layout->addWidget(buildMoreControls());

    hint_ = secondaryLabel(QString(), this, TextStyle::caption);
    hint_->setObjectName(QStringLiteral("controlsHint"));
    hint_->setWordWrap(true);
    layout->addWidget(hint_);
    layout->addStretch(1);

    connect(&model_, &DashboardModel::changed, this, &ControlsCard::modelChanged);
    // Drawn once now so the card matches the model before its first change signal.
    refreshNow();
}

QWidget* ControlsCard::buildSpeedSection() {
    speedSection_ = new QWidget(this);
    speedSection_->setObjectName(QStringLiteral("speedSection"));
    auto* layout = new QVBoxLayout(speedSection_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);

    auto* top = new QHBoxLayout;
    top->addWidget(plainLabel(texts::airflowSpeed(), speedSection_));
    top->addStretch(1);
    speedValue_ = plainLabel(texts::speedValue(kMinSpeed), speedSection_);
    speedValue_->setObjectName(QStringLiteral("speedValue"));
    // Digits of one width, so the text does not shift as the slider moves.
    QFont digits = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // The fixed-width font takes the card's point size.
    digits.setPointSizeF(font().pointSizeF());
    speedValue_->setFont(digits);
    top->addWidget(speedValue_);
    layout->addLayout(top);

    slider_ = new QSlider(Qt::Horizontal, speedSection_);
    slider_->setObjectName(QStringLiteral("speedSlider"));
    slider_->setRange(kMinSpeed, kMaxSpeed);
    slider_->setSingleStep(1);
    // A page step of 1 makes a click in the trough move one speed.
    slider_->setPageStep(1);
    slider_->setTickPosition(QSlider::TicksBelow);
    slider_->setAccessibleName(texts::speedSliderName());
    layout->addWidget(slider_);
    // Moving the slider sends nothing; the dashboard keeps the value.
    connect(slider_, &QSlider::valueChanged, this, [this](int value) {
        speedValue_->setText(texts::speedValue(value));
        // The dashboard learns the edited value through this signal.
        emit speedEdited(value);
    });

    auto* bottom = new QHBoxLayout;
    QLabel* caption = secondaryLabel(texts::speedCaption(), speedSection_, TextStyle::caption);
    bottom->addWidget(caption, 1);
    apply_ = new QPushButton(texts::apply(), speedSection_);
    apply_->setObjectName(QStringLiteral("applySpeed"));
    apply_->setAccessibleName(texts::applySpeedName());
    apply_->setAccessibleDescription(texts::applySpeedDescription());
    bottom->addWidget(apply_);
    layout->addLayout(bottom);
    connect(apply_, &QPushButton::clicked, this, [this] {
        if (model_.send) {
            // Sends the slider's value as the speed, with no on/off value.
            model_.send(actionName(ControlAction::setFanSpeed), std::nullopt, slider_->value());
        }
    });
    return speedSection_;
}

QWidget* ControlsCard::buildMoreControls() {
    auto* group = new QWidget(this);
    auto* layout = new QVBoxLayout(group);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);

    disclosure_ = new QToolButton(group);
    disclosure_->setObjectName(QStringLiteral("moreControls"));
    disclosure_->setText(texts::moreControls());
    disclosure_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    disclosure_->setArrowType(Qt::RightArrow);
    disclosure_->setCheckable(true);
    disclosure_->setAutoRaise(true);
    layout->addWidget(disclosure_);
    // setAdvanced both shows the group and keeps the button's arrow and check in step.
    connect(disclosure_, &QToolButton::toggled, this, &ControlsCard::setAdvanced);

    more_ = new QWidget(group);
    more_->setObjectName(QStringLiteral("moreControlsContent"));
    auto* content = new QVBoxLayout(more_);
    content->setContentsMargins(20, 0, 0, 0);
    content->setSpacing(8);
    content->addWidget(
        addSwitch(more_, texts::nightMode(), QStringLiteral("nmod"), ControlAction::setNightMode));
    content->addWidget(addSwitch(more_, texts::oscillation(), QStringLiteral("oson"),
                                 ControlAction::setOscillation));

    auto* range = new QHBoxLayout;
    rangeText_ = secondaryLabel(QString(), more_, TextStyle::callout);
    rangeText_->setObjectName(QStringLiteral("rangeText"));
    range->addWidget(rangeText_, 1);
    setRange_ = new QPushButton(texts::setRange(), more_);
    setRange_->setObjectName(QStringLiteral("setRange"));
    range->addWidget(setRange_);
    content->addLayout(range);
    connect(setRange_, &QPushButton::clicked, this, &ControlsCard::presentAngles);

    auto* timer = new QHBoxLayout;
    auto* timerIcon = new QLabel(more_);
    // The pixmap has its colour baked in, so it is drawn again whenever the label's palette
    // changes.
    followPalette(timerIcon, [timerIcon] {
        timerIcon->setPixmap(symbolPixmap(Symbol::timer, 16,
                                          timerIcon->palette().color(QPalette::WindowText),
                                          timerIcon->devicePixelRatioF()));
    });
    timer->addWidget(timerIcon);
    timer->addWidget(plainLabel(texts::sleepTimer(), more_));
    timer->addStretch(1);
    timerText_ = secondaryLabel(QString(), more_, TextStyle::callout);
    timerText_->setObjectName(QStringLiteral("timerText"));
    timer->addWidget(timerText_);
    setTimer_ = new QPushButton(texts::setTimer(), more_);
    setTimer_->setObjectName(QStringLiteral("setTimer"));
    timer->addWidget(setTimer_);
    content->addLayout(timer);
    connect(setTimer_, &QPushButton::clicked, this, &ControlsCard::presentTimer);

    content->addWidget(addSwitch(more_, texts::forwardAirflow(), QStringLiteral("fdir"),
                                 ControlAction::setFrontAirflow));
    content->addWidget(addSwitch(more_, texts::continuousMonitoring(), QStringLiteral("rhtm"),
                                 ControlAction::setContinuousMonitoring));
    // The group starts hidden or shown as advanced_ holds.
    more_->setVisible(advanced_);
    layout->addWidget(more_);
    return group;
}

QCheckBox* ControlsCard::addSwitch(QWidget* parent, const QString& title, const QString& key,
                                   ControlAction switched) {
    const QString action = actionName(switched);
    auto* box = new QCheckBox(title, parent);
    // The action name doubles as the switch's object name.
    box->setObjectName(action);
    // The record refreshNow walks to update this switch.
    switches_.push_back({box, key, action});
    // clicked fires only for the user's activation, not for the setChecked calls made while
    // refreshing.
    connect(box, &QCheckBox::clicked, this, [this, box, key, action](bool checked) {
        if (model_.send) {
            model_.send(action, checked, std::nullopt);
        }
        // The switch shows what the purifier reports, not where the user put it.
        const QSignalBlocker blocker(box);
        // The switch snaps back to the reported state at once; a later refresh shows the new state
        // once the purifier reports it.
        box->setChecked(model_.controlsReady() && state::isOn(model_, key));
    });
    return box;
}

void ControlsCard::setAdvanced(bool advanced) {
    advanced_ = advanced;
    {
        // Blocked, so a call from outside does not come back through toggled into this method.
        const QSignalBlocker blocker(disclosure_);
        disclosure_->setChecked(advanced);
    }
    // Right arrow while collapsed, down arrow while expanded.
    disclosure_->setArrowType(advanced ? Qt::DownArrow : Qt::RightArrow);
    more_->setVisible(advanced);
}

void ControlsCard::setSpeed(double speed) {
    // A reported speed outside 1 to 10 (or none that reads as a number) shows at the nearer
    // end; "Apply" then sends what is shown.
    const double shown =
        std::isnan(speed) ? kMinSpeed : std::clamp<double>(speed, kMinSpeed, kMaxSpeed);
    const int value = static_cast<int>(std::lround(shown));
    // Blocked so a reported speed is not taken for an edit and emitted as speedEdited; that is why
    // the label is set by hand below.
    const QSignalBlocker blocker(slider_);
    slider_->setValue(value);
    speedValue_->setText(texts::speedValue(value));
}

int ControlsCard::speed() const {
    return slider_->value();
}

void ControlsCard::modelChanged(DashboardField field) {
    // Other fields leave the card alone, and a refresh already queued covers this change too.
    if (refreshPending_ || (field != DashboardField::snapshot && field != DashboardField::busy &&
                            field != DashboardField::selected)) {
        return;
    }
    // Several writes in one turn are drawn once.
    refreshPending_ = true;
    // Queued, so it runs after the current event's writes; refreshNow clears the flag first, so a
    // later change queues a new refresh.
    QMetaObject::invokeMethod(this, &ControlsCard::refreshNow, Qt::QueuedConnection);
}

void ControlsCard::refreshNow() {
    refreshPending_ = false;
    const bool ready = model_.controlsReady();
    progress_->setVisible(model_.busy());

    // A control about to be disabled keeps the keyboard's place: the focus waits on the card
    // and comes back to it once the command is over.
    const auto enable = [this](QWidget* control, bool enabled) {
        if (!enabled) {
            focus_.parkIfFocused(control);
        }
        control->setEnabled(enabled);
    };
    const auto showTile = [this, ready, &enable](ControlTile* tile, const QString& key) {
        tile->setCaption(state::tileWord(model_, key));
        // While controls are not ready, no tile is highlighted.
        tile->setHighlighted(ready && state::isOn(model_, key));
        enable(tile, state::switchEnabled(model_, key));
        tile->setToolTip(state::controlHint(model_, key));
    };
    showTile(power_, QStringLiteral("fpwr"));
    showTile(auto_, QStringLiteral("auto"));

    const bool speedEnabled = state::speedEnabled(model_);
    enable(slider_, speedEnabled);
    enable(apply_, speedEnabled);

    for (const SwitchRow& row : switches_) {
        // Keeps toggled and stateChanged from announcing a change the user did not make.
        const QSignalBlocker blocker(row.box);
        row.box->setChecked(ready && state::isOn(model_, row.key));
        enable(row.box, state::switchEnabled(model_, row.key));
        row.box->setToolTip(state::controlHint(model_, row.key));
    }
    rangeText_->setText(state::rangeText(model_));
    enable(setRange_, state::rangeEnabled(model_));
    timerText_->setText(state::timerText(model_));
    enable(setTimer_, state::timerEnabled(model_));
    hint_->setText(state::cardHint(model_));
    // Comes after every enable call, so it sees each control's final enabled state.
    focus_.resume();
}

void ControlsCard::presentAngles() {
    // One editor at a time, and only while the model allows a range change at the moment of the
    // click.
    if (anglesEditor_ || !state::rangeEnabled(model_)) {
        return;
    }
    // Parented to the top-level window rather than the card.
    anglesEditor_ = new OscillationEditor(model_, window());
    anglesEditor_->open();
}

void ControlsCard::presentTimer() {
    // One timer editor at a time, and only while the model allows the timer to be set.
    if (timerEditor_ || !state::timerEnabled(model_)) {
        return;
    }
    timerEditor_ = new SleepTimerEditor(model_, window());
    timerEditor_->open();
}

} // namespace nimbral
