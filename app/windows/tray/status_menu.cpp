/*
 * Builds the tray icon and its menu, and sends every menu choice out through the closures the
 * controller installs. The constructor creates the menu and the icon. It ties rebuild to the
 * menu's aboutToShow, so the menu reflects the snapshots at the moment it opens. It also filters
 * application events so that a palette or theme change redraws the icon. Each rebuild clears the
 * previous actions and submenus, then lists purifiers by collated name and adds the controls and
 * readings for the selected one. Choices and commands clear the extra message before they call
 * out.
 */
#include "app/windows/tray/status_menu.h"

#include "app/coordinator/coordinator_log.h"
#include "app/windows/common/shown_text.h"
#include "app/windows/tray/wind_glyph.h"
#include "core/util/numbers.h"

#include <QAction>
#include <QApplication>
#include <QCollator>
#include <QEvent>
#include <QLocale>
#include <QMenu>
#include <QSystemTrayIcon>

#include <algorithm>
#include <cmath>

namespace nimbral {
namespace {

// Serves as the menu's title as well as the icon's tool tip.
const char* const kToolTip = "Nimbral";
const char* const kIconDescription = "Nimbral purifier menu";
const char* const kNoPurifiers = "No paired purifiers";
const char* const kPair = "Pair a Purifier…";
const char* const kUnavailable = "Unavailable · open Nimbral to reconnect";
const char* const kConnected = "Connected";
const char* const kPowerOff = "Turn Power Off";
const char* const kPowerOn = "Turn Power On";
const char* const kAutomatic = "Automatic Mode";
const char* const kFanSpeedTitle = "Manual Fan Speed";
const char* const kReadingUnavailable = "Unavailable";
const char* const kRefresh = "Refresh Readings";
const char* const kOpen = "Open Nimbral…";
const char* const kQuit = "Quit Nimbral";

// One reading line: its keys are tried in order against the snapshot's sensors.
struct Reading {
    const char* name;
    QList<const char*> keys;
    const char* unit;
};

const QList<Reading>& readings() {
    // Built once, on first use, and shared by every rebuild.
    static const QList<Reading> table{
        {"PM2.5", {"p25r", "pm25"}, "µg/m³"},
        {"PM10", {"p10r", "pm10"}, "µg/m³"},
        {"Humidity", {"hact"}, "%"},
    };
    return table;
}

QString menuText(const char* utf8) {
    return QString::fromUtf8(utf8);
}

// Menu titles treat "&" as a mnemonic marker; a purifier named "Bed & Bath" must show whole.
QString plainTitle(const QString& title) {
    QString escaped = title;
    return escaped.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

// The reading's value text: the first of its keys whose text is wholly a number decides;
// it shows only while the sensor data is fresh and the number is finite and not negative.
QString readingValue(const Reading& reading, const DeviceSnapshot& snapshot) {
    // A key that is missing, or whose text is not a number, passes to the next key. A first number
    // that is stale, infinite or negative ends the search, so a later key is not consulted even if
    // it holds a usable value.
    for (const char* key : reading.keys) {
        const auto found = snapshot.sensors.constFind(QString::fromLatin1(key));
        if (found == snapshot.sensors.constEnd()) {
            continue;
        }
        const std::optional<double> number = parseNumber(*found);
        if (!number) {
            continue;
        }
        if (snapshot.sensorsStale() || !std::isfinite(*number) || *number < 0) {
            break;
        }
        return QString::fromStdString(formatG(*number)) + QLatin1Char(' ') + menuText(reading.unit);
    }
    return menuText(kReadingUnavailable);
}

// A control request of that action, addressed to the purifier with that serial.
ControlRequest request(ControlAction action, const QString& serial) {
    ControlRequest built = ControlRequest::of(action);
    built.deviceID = serial;
    return built;
}

} // namespace

// The menu has no QObject parent and is owned by menu_; the icon is a child of this object.
StatusMenu::StatusMenu(QObject* parent) : QObject(parent), menu_(std::make_unique<QMenu>()) {
    menu_->setTitle(menuText(kToolTip));
    connect(menu_.get(), &QMenu::aboutToShow, this, &StatusMenu::rebuild);

    icon_ = new QSystemTrayIcon(this);
    drawIcon();
    // Filters the whole application so that palette and theme changes reach eventFilter.
    qApp->installEventFilter(this);
    icon_->setToolTip(menuText(kToolTip));
    icon_->setContextMenu(menu_.get());
    connect(icon_, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                // Only a plain click opens the window; the context click shows the menu set below.
                if (reason == QSystemTrayIcon::Trigger) {
                    // The closure is copied before it runs, so it stays alive even if the call
                    // reassigns the member.
                    const auto run = open;
                    run();
                }
            });
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        qCInfo(lcApp) << "no system tray on this desktop; the menu shows if a tray host starts";
    }
    icon_->show();
    menu_->setAccessibleName(menuText(kIconDescription));
}

StatusMenu::~StatusMenu() {
    // The icon refers to the menu; it goes first.
    delete icon_;
}

void StatusMenu::drawIcon() {
    icon_->setIcon(windGlyph(glyphColour(QApplication::palette())));
}

bool StatusMenu::eventFilter(QObject* watched, QEvent* event) {
    if (watched == qApp && (event->type() == QEvent::ApplicationPaletteChange ||
                            event->type() == QEvent::ThemeChange)) {
        drawIcon();
    }
    // Hands on to the base filter, so no event is consumed here.
    return QObject::eventFilter(watched, event);
}

QAction* StatusMenu::addItem(QMenu* menu, const QString& title, bool enabled) {
    // Every item title goes through plainTitle, so any "&" in it shows as itself.
    QAction* action = menu->addAction(plainTitle(title));
    action->setEnabled(enabled);
    return action;
}

void StatusMenu::addCommand(QMenu* menu, const QString& title, bool enabled,
                            const ControlRequest& request) {
    QAction* action = addItem(menu, title, enabled);
    // The request is stored on the action and also captured by value for the click.
    action->setData(QVariant::fromValue(request));
    connect(action, &QAction::triggered, this, [this, request] { command(request); });
}

void StatusMenu::choose(const QString& serial) {
    // Cleared before the closure runs, so a message the closure sets in answer survives until the
    // next opening.
    message.reset();
    const auto run = select;
    run(serial);
}

void StatusMenu::command(const ControlRequest& request) {
    message.reset();
    const auto run = send;
    run(request);
}

void StatusMenu::rebuild() {
    // Submenus belong to the menu as children; clear() removes only the actions.
    const QList<QMenu*> submenus = menu_->findChildren<QMenu*>(Qt::FindDirectChildrenOnly);
    menu_->clear();
    qDeleteAll(submenus);

    QList<DeviceSnapshot> sorted = snapshots();
    // The user's language orders the names; the C locale has no collation of its own (its
    // collator ignores numeric mode), so it orders as English does.
    QLocale locale;
    // The default locale can be the C locale, for example when no language is set, and English
    // collation then stands in for it.
    if (locale.language() == QLocale::C) {
        locale = QLocale(QLocale::English, QLocale::UnitedStates);
    }
    QCollator collator(locale);
    // Numeric mode orders "Purifier 2" before "Purifier 10". stable_sort keeps purifiers with
    // equal names in snapshot order.
    collator.setNumericMode(true);
    std::stable_sort(sorted.begin(), sorted.end(),
                     [&collator](const DeviceSnapshot& a, const DeviceSnapshot& b) {
                         return collator.compare(a.name, b.name) < 0;
                     });

    if (sorted.isEmpty()) {
        addItem(menu_.get(), menuText(kNoPurifiers), false);
        QAction* pair = addItem(menu_.get(), menuText(kPair), true);
        connect(pair, &QAction::triggered, this, [this] {
            const auto run = open;
            run();
        });
    } else {
        const std::optional<QString> selection = selected();
        // With no selection, or a selection not among the snapshots, index 0 is used: the first
        // purifier by name.
        const auto chosen = std::find_if(sorted.cbegin(), sorted.cend(), [&](const auto& s) {
            return selection && s.id == *selection;
        });
        const qsizetype currentIndex = chosen != sorted.cend() ? chosen - sorted.cbegin() : 0;
        const DeviceSnapshot& current = sorted.at(currentIndex);
        const QString serial = current.id;
        const bool stale = current.stale();

        // Purifier picker.
        // A name is cut to what a line across the screens can show before the menu measures it.
        QAction* picker = addItem(menu_.get(), shown_text::oneLine(current.name, *menu_), true);
        auto* pickerMenu = new QMenu(menu_.get());
        for (qsizetype index = 0; index < sorted.size(); ++index) {
            const DeviceSnapshot& snapshot = sorted.at(index);
            QAction* entry =
                addItem(pickerMenu, shown_text::oneLine(snapshot.name, *pickerMenu), true);
            entry->setCheckable(true);
            entry->setChecked(index == currentIndex);
            entry->setData(snapshot.id);
            connect(entry, &QAction::triggered, this, [this, id = snapshot.id] { choose(id); });
        }
        picker->setMenu(pickerMenu);

        // Stale means the purifier is shown as unavailable; every control below is then disabled.
        addItem(menu_.get(), menuText(stale ? kUnavailable : kConnected), false);
        if (message) {
            addItem(menu_.get(), *message, false);
        }

        // Controls.
        menu_->addSeparator();
        const std::optional<bool> power = current.power();
        // An unknown power state shows "Turn Power On" and disables the item, because has_value()
        // is false.
        const bool powerOn = power.value_or(false);
        ControlRequest powerRequest = request(ControlAction::setPower, serial);
        // The request asks for the opposite of the current state, so the item toggles power.
        powerRequest.enabled = !powerOn;
        addCommand(menu_.get(), menuText(powerOn ? kPowerOff : kPowerOn),
                   !stale && power.has_value(), powerRequest);

        const std::optional<bool> automatic = current.autoMode();
        ControlRequest autoRequest = request(ControlAction::setAutoMode, serial);
        autoRequest.enabled = !automatic.value_or(false);
        addCommand(menu_.get(), menuText(kAutomatic), !stale && automatic.has_value(), autoRequest);
        // addCommand appended this action last, so constLast is the automatic item itself.
        QAction* autoItem = menu_->actions().constLast();
        autoItem->setCheckable(true);
        autoItem->setChecked(automatic.value_or(false));

        QAction* speedItem = addItem(menu_.get(), menuText(kFanSpeedTitle), !stale);
        auto* speedMenu = new QMenu(menu_.get());
        const std::optional<std::int64_t> speed = current.speed();
        // Ten fixed speeds, from 1 to 10. Each is enabled whenever the purifier is not stale,
        // whatever the power state.
        for (int number = 1; number <= 10; ++number) {
            ControlRequest speedRequest = request(ControlAction::setFanSpeed, serial);
            speedRequest.speed = number;
            addCommand(speedMenu, QString::number(number), !stale, speedRequest);
            QAction* entry = speedMenu->actions().constLast();
            entry->setCheckable(true);
            // A tick appears only when automatic mode is known to be off and the speed matches.
            // Comparing an empty optional with a number is false, so an unknown mode or speed
            // ticks no entry.
            entry->setChecked(automatic == false && speed == number);
        }
        speedItem->setMenu(speedMenu);

        // Readings.
        menu_->addSeparator();
        for (const Reading& reading : readings()) {
            addItem(menu_.get(),
                    menuText(reading.name) + QStringLiteral(": ") + readingValue(reading, current),
                    false);
        }
        QAction* refreshItem = addItem(menu_.get(), menuText(kRefresh), true);
        // Its data carries the serial, and the click refreshes that purifier only.
        refreshItem->setData(serial);
        connect(refreshItem, &QAction::triggered, this, [this, serial] {
            const auto run = refresh;
            run(serial);
        });
    }

    // These last items appear in both branches, including when no purifier is paired.
    menu_->addSeparator();
    QAction* openItem = addItem(menu_.get(), menuText(kOpen), true);
    connect(openItem, &QAction::triggered, this, [this] {
        const auto run = open;
        run();
    });
    QAction* quitItem = addItem(menu_.get(), menuText(kQuit), true);
    connect(quitItem, &QAction::triggered, this, [this] {
        const auto run = quit;
        run();
    });
}

} // namespace nimbral
