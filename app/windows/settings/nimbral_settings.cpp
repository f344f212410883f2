/*
 * Builds the settings window from five group boxes: updates, general, purifiers and connection,
 * notifications, and integrations. They are stacked in a vertical scroll area with no horizontal
 * scrolling. Every control forwards its action to an optional callback on the model, calling it
 * only when it is set, and keeps no state of its own: after a click the control is reset from the
 * model, and refreshNow redraws every control from the model's getters. Model change notifications
 * are coalesced through modelChanged, which queues one refreshNow per event-loop turn. A refresh
 * blocks control signals while it writes values, and parks keyboard focus on any control it is
 * about to disable.
 */
#include "app/windows/settings/nimbral_settings.h"

#include "app/windows/alerts/alert_style.h"
#include "app/windows/common/elided_combo_box.h"
#include "app/windows/common/frame_style.h"
#include "app/windows/common/shown_text.h"
#include "app/windows/editors/stepper.h"
#include "app/windows/common/card_parts.h"
#include "app/windows/settings/settings_texts.h"
#include "app/windows/common/wheel_guard.h"
#include "core/util/numbers.h"

#include <QAccessibleWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QStandardItemModel>
#include <QVBoxLayout>

#include <cmath>

namespace nimbral {

using namespace frame_style;
namespace texts = settings_texts;

namespace {

// Fixed width and height of the window, in pixels.
constexpr int kSize = 560;

// Alert ranges: the steppers never step out of these, but a stored value may lie outside
// (the stored settings are not range-checked) and is shown as it is.
constexpr double kMinThreshold = 1;
constexpr double kMaxThreshold = 250;
// Range of the sustainedMinutes stepper.
constexpr std::int64_t kMinSustained = 1;
constexpr std::int64_t kMaxSustained = 60;
// Range of the filter reminder percentage.
constexpr std::int64_t kMinFilterPercent = 1;
constexpr std::int64_t kMaxFilterPercent = 50;
// Quiet hours are whole hours of the day, 0 through 23.
constexpr std::int64_t kFirstHour = 0;
constexpr std::int64_t kLastHour = 23;

QLabel* wrappedLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(parent);
    // Plain text, so characters that look like markup show as they are.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setText(text);
    return label;
}

QLabel* captionLabel(const QString& text, QWidget* parent) {
    QLabel* label = wrappedLabel(text, parent);
    label->setFont(textFont(TextStyle::caption));
    useSecondaryText(label);
    return label;
}

QPushButton* button(const QString& text, const char* name, QWidget* parent) {
    auto* result = new QPushButton(text, parent);
    result->setObjectName(QString::fromLatin1(name));
    // No button in this window becomes a default on focus, so Return does not press one by
    // accident.
    result->setAutoDefault(false);
    return result;
}

// A plain widget made a window reaches assistive technology as a mere filler; the settings
// window is announced as the window it is, under its title.
QAccessibleInterface* accessibleSettings(const QString& className, QObject* object) {
    // Answers only for a widget whose class name is NimbralSettings's. Every other object gets
    // nullptr, which lets Qt use its other factories.
    if (className == QLatin1String(NimbralSettings::staticMetaObject.className()) &&
        object->isWidgetType()) {
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Window);
    }
    return nullptr;
}

// Qt reads "&" on a button as a mnemonic; a purifier name is shown as it is.
using card_parts::literal;

} // namespace

NimbralSettings::NimbralSettings(DashboardModel& model, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint),
      model_(model) {
    // The static initializer installs the factory once per process, on the first window built;
    // later windows skip it.
    static const bool accessible = [] {
        QAccessible::installFactory(&accessibleSettings);
        return true;
    }();
    Q_UNUSED(accessible);
    setObjectName(QStringLiteral("settingsWindow"));
    setWindowTitle(texts::windowTitle());
    // The window is 560 by 560, and the scroll area takes any overflow.
    setFixedSize(kSize, kSize);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    // The form follows the viewport's size, and with horizontal scrolling off, its width stays
    // tied to the viewport so labels wrap rather than scroll.
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Not a Tab stop: it shows no focus and has no name; Tab through the controls scrolls it.
    scroll_->setFocusPolicy(Qt::NoFocus);
    auto* form = new QWidget(scroll_);
    auto* layout = new QVBoxLayout(form);
    layout->setContentsMargins(20, 16, 20, 16);
    layout->setSpacing(14);
    layout->addWidget(buildUpdates(form));
    layout->addWidget(buildGeneral(form));
    layout->addWidget(buildPurifiers(form));
    layout->addWidget(buildNotifications(form));
    layout->addWidget(buildIntegrations(form));
    layout->addStretch(1);
    scroll_->setWidget(form);
    outer->addWidget(scroll_);
    // Runs after every group is built, since it is handed the whole window.
    wheel_guard::guardControls(this);

    connect(&model_, &DashboardModel::changed, this, &NimbralSettings::modelChanged);
    // Fills every control once, before the first model change arrives.
    refreshNow();
}

QGroupBox* NimbralSettings::buildUpdates(QWidget* parent) {
    auto* group = new QGroupBox(texts::updates(), parent);
    auto* layout = new QVBoxLayout(group);
    version_ = wrappedLabel(texts::version(QCoreApplication::applicationVersion()), group);
    version_->setObjectName(QStringLiteral("version"));
    layout->addWidget(version_);
    QPushButton* check = button(texts::checkForUpdates(), "checkUpdates", group);
    layout->addWidget(check, 0, Qt::AlignLeft);
    connect(check, &QPushButton::clicked, this, [this] {
        // The model's callbacks are optional; an unset one makes this button do nothing.
        if (model_.checkUpdates) {
            model_.checkUpdates();
        }
    });
    automaticUpdates_ = new QCheckBox(texts::automaticUpdates(), group);
    automaticUpdates_->setObjectName(QStringLiteral("automaticUpdates"));
    layout->addWidget(automaticUpdates_);
    connect(automaticUpdates_, &QCheckBox::clicked, this, [this](bool checked) {
        if (model_.setAutomaticUpdates) {
            model_.setAutomaticUpdates(checked);
        }
        // Whatever the callback did, the box is set back to the model's value, so a refused change
        // shows as unchanged. Blocking signals keeps this reset from firing toggled.
        const QSignalBlocker blocker(automaticUpdates_);
        automaticUpdates_->setChecked(model_.automaticUpdates());
    });
    return group;
}

QGroupBox* NimbralSettings::buildGeneral(QWidget* parent) {
    auto* group = new QGroupBox(texts::general(), parent);
    auto* layout = new QVBoxLayout(group);
    login_ = new QCheckBox(texts::launchAtLogin(), group);
    login_->setObjectName(QStringLiteral("login"));
    layout->addWidget(login_);
    connect(login_, &QCheckBox::clicked, this, [this](bool checked) {
        if (model_.login) {
            model_.login(checked);
        }
        const QSignalBlocker blocker(login_);
        // The same reset as for automatic updates: the box ends up showing what the model reports.
        login_->setChecked(model_.loginEnabled());
    });
    QPushButton* controls = button(texts::addSystemControls(), "systemControls", group);
    layout->addWidget(controls, 0, Qt::AlignLeft);
    connect(controls, &QPushButton::clicked, this, [this] {
        if (model_.systemControls) {
            model_.systemControls();
        }
    });
    return group;
}

QGroupBox* NimbralSettings::buildPurifiers(QWidget* parent) {
    auto* group = new QGroupBox(texts::purifiersAndConnection(), parent);
    auto* layout = new QVBoxLayout(group);
    auto* pickers = new QFormLayout;
    pickers->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    // A long name is cut with an ellipsis, as in the sidebar, rather than widening the window.
    purifier_ = new ElidedComboBox(group);
    purifier_->setObjectName(QStringLiteral("purifier"));
    purifier_->setAccessibleName(texts::purifier());
    pickers->addRow(texts::purifier(), purifier_);
    connection_ = new QComboBox(group);
    connection_->setObjectName(QStringLiteral("connection"));
    connection_->setAccessibleName(texts::connection());
    // names needs an entry for each preference, in the same order as kAllConnectionPreferences.
    // Each item's data is the preference's raw value, which refreshNow looks up with findData.
    const QString names[] = {texts::localNetwork(), texts::dysonCloud(), texts::automatic()};
    for (std::size_t i = 0; i < kAllConnectionPreferences.size(); ++i) {
        connection_->addItem(names[i], rawValue(kAllConnectionPreferences[i]));
    }
    pickers->addRow(texts::connection(), connection_);
    layout->addLayout(pickers);
    connect(purifier_, &QComboBox::activated, this, [this](int index) {
        // index is checked against shownDevices_, the list the picker was filled from, before its
        // id is sent.
        if (model_.select && index >= 0 && index < shownDevices_.size()) {
            model_.select(shownDevices_[index].id);
        }
        // Refreshed at once, so the picker shows the model's selection even when select changed
        // nothing or is unset.
        refreshNow();
    });
    connect(connection_, &QComboBox::activated, this, [this](int index) {
        // An item whose data does not parse as a preference sends nothing, but the picker is still
        // refreshed.
        const std::optional<ConnectionPreference> preference =
            connectionPreferenceFromRawValue(connection_->itemData(index).toString());
        if (model_.setConnectionPreference && preference) {
            model_.setConnectionPreference(*preference);
        }
        refreshNow();
    });

    layout->addWidget(captionLabel(texts::connectionNote(), group));
    remoteNote_ = captionLabel(texts::remoteNote(), group);
    remoteNote_->setObjectName(QStringLiteral("remoteNote"));
    layout->addWidget(remoteNote_);

    pair_ = button(texts::pair(), "pair", group);
    layout->addWidget(pair_, 0, Qt::AlignLeft);
    connect(pair_, &QPushButton::clicked, this, [this] {
        if (model_.pair) {
            model_.pair();
        }
    });
    account_ = captionLabel(QString(), group);
    account_->setObjectName(QStringLiteral("account"));
    layout->addWidget(account_);
    forget_ = button(texts::forget(), "forget", group);
    frame_style::markDestructive(*forget_);
    layout->addWidget(forget_, 0, Qt::AlignLeft);
    connect(forget_, &QPushButton::clicked, this, &NimbralSettings::askForget);
    return group;
}

QGroupBox* NimbralSettings::buildNotifications(QWidget* parent) {
    notifications_ = new QGroupBox(texts::notifications(), parent);
    notifications_->setObjectName(QStringLiteral("notifications"));
    auto* layout = new QVBoxLayout(notifications_);
    layout->addWidget(addAlertToggle(notifications_, texts::particleAlerts(), "particles",
                                     &AirAlertSettings::particles));
    // Each stepper gets a function from the current settings and a step direction to new settings,
    // passing that field's range constants to steppedValue.
    threshold_ = addAlertStepper(notifications_, "threshold", [](AirAlertSettings s, int step) {
        s.threshold = steppedValue(s.threshold, step, kMinThreshold, kMaxThreshold);
        return s;
    });
    layout->addWidget(threshold_);
    sustained_ =
        addAlertStepper(notifications_, "sustainedMinutes", [](AirAlertSettings s, int step) {
            s.sustainedMinutes =
                steppedValue(s.sustainedMinutes, step, kMinSustained, kMaxSustained);
            return s;
        });
    layout->addWidget(sustained_);
    layout->addWidget(addAlertToggle(notifications_, texts::filterReminders(), "filters",
                                     &AirAlertSettings::filters));
    filterPercent_ =
        addAlertStepper(notifications_, "filterPercent", [](AirAlertSettings s, int step) {
            s.filterPercent =
                steppedValue(s.filterPercent, step, kMinFilterPercent, kMaxFilterPercent);
            return s;
        });
    layout->addWidget(filterPercent_);
    layout->addWidget(addAlertToggle(notifications_, texts::quietHours(), "quietHours",
                                     &AirAlertSettings::quietHours));
    quietStart_ = addAlertStepper(notifications_, "quietStart", [](AirAlertSettings s, int step) {
        s.quietStart = steppedValue(s.quietStart, step, kFirstHour, kLastHour);
        return s;
    });
    layout->addWidget(quietStart_);
    quietEnd_ = addAlertStepper(notifications_, "quietEnd", [](AirAlertSettings s, int step) {
        s.quietEnd = steppedValue(s.quietEnd, step, kFirstHour, kLastHour);
        return s;
    });
    layout->addWidget(quietEnd_);
    notificationStatus_ = captionLabel(QString(), notifications_);
    notificationStatus_->setObjectName(QStringLiteral("notificationStatus"));
    layout->addWidget(notificationStatus_);
    layout->addWidget(captionLabel(texts::alertsNote(), notifications_));
    // The subjects are set only once all five steppers exist.
    threshold_->setSubject(texts::thresholdSubject());
    sustained_->setSubject(texts::sustainedSubject());
    filterPercent_->setSubject(texts::filterPercentSubject());
    quietStart_->setSubject(texts::quietStartSubject());
    quietEnd_->setSubject(texts::quietEndSubject());
    return notifications_;
}

QCheckBox* NimbralSettings::addAlertToggle(QWidget* parent, const QString& title, const char* name,
                                           bool AirAlertSettings::*field) {
    auto* box = new QCheckBox(title, parent);
    box->setObjectName(QString::fromLatin1(name));
    // The change is saved as a copy of the model's settings with this one field changed. The box
    // is then reset to what the model holds, with its signals blocked.
    connect(box, &QCheckBox::clicked, this, [this, box, field](bool checked) {
        AirAlertSettings copy = model_.alertSettings();
        copy.*field = checked;
        saveAlerts(copy);
        const QSignalBlocker blocker(box);
        box->setChecked(model_.alertSettings().*field);
    });
    // Which member keeps the box depends on the field it edits; any field other than particles or
    // filters ends up in quietHours_.
    if (field == &AirAlertSettings::particles) {
        particles_ = box;
    } else if (field == &AirAlertSettings::filters) {
        filters_ = box;
    } else {
        quietHours_ = box;
    }
    return box;
}

Stepper*
NimbralSettings::addAlertStepper(QWidget* parent, const char* name,
                                 std::function<AirAlertSettings(AirAlertSettings, int)> step) {
    auto* stepper = new Stepper(parent);
    stepper->setObjectName(QString::fromLatin1(name));
    // A step saves the whole settings struct with one field changed, then refreshes at once so the
    // label and step limits follow.
    connect(stepper, &Stepper::stepped, this, [this, step](int direction) {
        saveAlerts(step(model_.alertSettings(), direction));
        refreshNow();
    });
    return stepper;
}

QGroupBox* NimbralSettings::buildIntegrations(QWidget* parent) {
    auto* group = new QGroupBox(texts::integrations(), parent);
    auto* layout = new QVBoxLayout(group);
    QPushButton* mcp = button(texts::copyMcp(), "mcp", group);
    layout->addWidget(mcp, 0, Qt::AlignLeft);
    connect(mcp, &QPushButton::clicked, this, [this] {
        if (model_.mcp) {
            model_.mcp();
        }
    });
    QPushButton* privacy = button(texts::privacy(), "privacy", group);
    layout->addWidget(privacy, 0, Qt::AlignLeft);
    connect(privacy, &QPushButton::clicked, this, [this] {
        if (model_.privacy) {
            model_.privacy();
        }
    });
    return group;
}

void NimbralSettings::saveAlerts(const AirAlertSettings& settings) {
    // With no saveAlerts callback, the change is dropped and the next refresh shows the old
    // values.
    if (model_.saveAlerts) {
        model_.saveAlerts(settings);
    }
}

void NimbralSettings::askForget() {
    // While a confirmation box exists, another click does nothing.
    if (forgetBox_) {
        return;
    }
    forgetBox_ =
        newAlert(this, "forgetConfirmation", QMessageBox::Warning, texts::forgetWindowTitle());
    forgetBox_->setText(texts::forgetTitle());
    forgetBox_->setStandardButtons(QMessageBox::Cancel);
    forgetBox_->setInformativeText(texts::forgetMessage());
    QPushButton* confirm =
        forgetBox_->addButton(texts::forgetAction(), QMessageBox::DestructiveRole);
    confirm->setObjectName(QStringLiteral("forgetPurifiers"));
    frame_style::markDestructive(*confirm);
    fitToText(*forgetBox_);
    // Forgetting cannot be undone, so Return and Escape both keep the pairing.
    forgetBox_->setDefaultButton(QMessageBox::Cancel);
    forgetBox_->setEscapeButton(QMessageBox::Cancel);
    connect(forgetBox_, &QMessageBox::buttonClicked, this,
            [this, confirm](QAbstractButton* clicked) {
                // Only the destructive button forgets; Cancel, Escape and closing the box leave
                // the pairing alone.
                if (clicked == confirm && model_.forget) {
                    model_.forget();
                }
            });
    forgetBox_->open();
}

void NimbralSettings::modelChanged() {
    if (refreshPending_) {
        return;
    }
    // Several writes in one turn are drawn once.
    refreshPending_ = true;
    // Queued, so refreshNow runs after the current call chain returns. refreshNow clears the flag
    // first, so writes made during it schedule another round.
    QMetaObject::invokeMethod(this, &NimbralSettings::refreshNow, Qt::QueuedConnection);
}

QString NimbralSettings::thresholdText(double threshold) {
    // Whole numbers are written out in full; a value past what a 64-bit integer holds (only
    // settings edited outside the app) takes the short exponent form instead of hundreds of
    // digits. Adding 0.0 turns the -0 of a small negative value into 0.
    const double whole = std::trunc(threshold) + 0.0;
    // 42.9 gives "42" and -0.4 gives "0". 1e20, infinity and NaN fail this test and go to formatG.
    // 9.2e18 stays just under 2^63.
    if (std::isfinite(whole) && std::fabs(whole) < 9.2e18) {
        return QString::fromStdString(formatFixed(whole, 0));
    }
    return QString::fromStdString(formatG(whole));
}

void NimbralSettings::refreshNow() {
    // Cleared first, so a change arriving during this refresh queues a new one.
    refreshPending_ = false;
    // A control about to be disabled while the change it made is applied keeps the
    // keyboard's place: the focus waits on the window and comes back to it afterwards.
    const auto enable = [this](QWidget* control, bool enabled) {
        if (!enabled) {
            focus_.parkIfWithin(control);
        }
        control->setEnabled(enabled);
    };
    // The blockers last until refreshNow returns, so writing the boxes does not fire their toggled
    // signals.
    const QSignalBlocker updatesBlocker(automaticUpdates_);
    automaticUpdates_->setChecked(model_.automaticUpdates());
    const QSignalBlocker loginBlocker(login_);
    login_->setChecked(model_.loginEnabled());

    // Purifier picker: the list in the controller's order, showing the selection.
    {
        const QSignalBlocker blocker(purifier_);
        // The picker is refilled only when the device list changed; an unchanged list keeps its
        // items and measured names.
        if (model_.devices() != shownDevices_) {
            shownDevices_ = model_.devices();
            purifier_->clear();
            for (const DeviceEntry& device : shownDevices_) {
                // Cut to what a line across the screens can show before the picker measures it.
                purifier_->addItem(literal(shown_text::oneLine(device.name, *purifier_)),
                                   device.id);
            }
        }
        // -1 blanks the picker when the selected id is not in the list, as with no selection.
        int current = -1;
        for (int i = 0; i < shownDevices_.size(); ++i) {
            if (shownDevices_[i].id == model_.selected()) {
                current = i;
                break;
            }
        }
        purifier_->setCurrentIndex(current);
    }
    {
        const QSignalBlocker blocker(connection_);
        auto* items = qobject_cast<QStandardItemModel*>(connection_->model());
        // Starts at 1: the first item stays enabled whatever remoteAvailable says, while the
        // others follow it.
        for (int i = 1; i < connection_->count(); ++i) {
            items->item(i)->setEnabled(model_.remoteAvailable());
        }
        // A preference with no matching item gives findData -1, which blanks the picker.
        connection_->setCurrentIndex(
            connection_->findData(rawValue(model_.connectionPreference())));
        // The connection can be changed only with a purifier selected and the model not busy.
        enable(connection_, !model_.selected().isEmpty() && !model_.busy());
    }
    remoteNote_->setVisible(!model_.remoteAvailable());
    enable(pair_, !model_.loading());
    account_->setText(model_.account());
    // Once forgotten there is nothing left to forget: Qt moves the focus on.
    forget_->setEnabled(!model_.loading() && !model_.devices().isEmpty());

    const AirAlertSettings& alerts = model_.alertSettings();
    // The whole notifications group is disabled while notification permission is pending.
    enable(notifications_, !model_.notificationPermissionPending());
    for (auto [box, on] :
         {std::pair{particles_, alerts.particles}, std::pair{filters_, alerts.filters},
          std::pair{quietHours_, alerts.quietHours}}) {
        const QSignalBlocker blocker(box);
        box->setChecked(on);
    }
    threshold_->setText(texts::threshold(thresholdText(alerts.threshold)));
    threshold_->setStepsEnabled(canStepDown(alerts.threshold, kMinThreshold),
                                canStepUp(alerts.threshold, kMaxThreshold));
    sustained_->setText(texts::sustained(alerts.sustainedMinutes));
    sustained_->setStepsEnabled(canStepDown(alerts.sustainedMinutes, kMinSustained),
                                canStepUp(alerts.sustainedMinutes, kMaxSustained));
    filterPercent_->setText(texts::filterPercent(alerts.filterPercent));
    filterPercent_->setStepsEnabled(canStepDown(alerts.filterPercent, kMinFilterPercent),
                                    canStepUp(alerts.filterPercent, kMaxFilterPercent));
    quietStart_->setText(texts::quietFrom(alerts.quietStart));
    quietStart_->setStepsEnabled(canStepDown(alerts.quietStart, kFirstHour),
                                 canStepUp(alerts.quietStart, kLastHour));
    quietEnd_->setText(texts::quietUntil(alerts.quietEnd));
    quietEnd_->setStepsEnabled(canStepDown(alerts.quietEnd, kFirstHour),
                               canStepUp(alerts.quietEnd, kLastHour));
    // The quiet-hour steppers show only while quiet hours are on.
    quietStart_->setVisible(alerts.quietHours);
    quietEnd_->setVisible(alerts.quietHours);
    notificationStatus_->setText(model_.notificationStatus());
    // Focus parked by enable above comes back here, once every control has its new state.
    focus_.resume();
}

} // namespace nimbral
