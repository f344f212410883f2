#pragma once

#include "core/model/control_request.h"
#include "core/model/device_snapshot.h"

#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QAction;
class QMenu;
class QSystemTrayIcon;

namespace nimbral {

// The tray icon and its menu: the current purifier, its connection state, power, automatic
// mode and fan speed, three readings, and shortcuts to refresh, open the window and quit.
// It holds no purifier state: the menu is built anew each time it is about to show, from
// the closures the controller installs, and every choice goes out through them. A left
// click on the icon opens the main window. The icon is drawn in the palette's text colour, so
// it stands out on a dark panel as on a light one, and again whenever the palette changes.
//
// On a desktop without a tray host the icon is still created (it shows if a host comes
// later); the app is then reached through its desktop activation and its notifications.
//
// Main thread only.
class StatusMenu final : public QObject {
    Q_OBJECT

public:
    explicit StatusMenu(QObject* parent = nullptr);
    ~StatusMenu() override;

    // Installed by the controller; each does nothing (or answers empty) until set.
    std::function<QList<DeviceSnapshot>()> snapshots = [] {
        return QList<DeviceSnapshot>();
    };
    std::function<std::optional<QString>()> selected = [] {
        return std::optional<QString>();
    };
    std::function<void(const QString& serial)> select = [](const QString&) {
    };
    std::function<void(const ControlRequest& request)> send = [](const ControlRequest&) {
    };
    std::function<void()> open = [] {
    };
    std::function<void(const QString& serial)> refresh = [](const QString&) {
    };
    std::function<void()> quit = [] {
    };

    // An extra line under the connection state, such as the failure of the last command.
    // Cleared by every purifier choice and command; shown the next time the menu opens.
    std::optional<QString> message;

    QMenu* menu() const { return menu_.get(); }
    QSystemTrayIcon* icon() const { return icon_; }

    // Builds the menu from the current snapshots and selection; runs each time the menu is
    // about to show.
    void rebuild();

protected:
    // Follows the application's palette: a theme or palette change draws the icon anew.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void drawIcon();
    QAction* addItem(QMenu* menu, const QString& title, bool enabled);
    void addCommand(QMenu* menu, const QString& title, bool enabled, const ControlRequest& request);
    void choose(const QString& serial);
    void command(const ControlRequest& request);

    std::unique_ptr<QMenu> menu_;
    QSystemTrayIcon* icon_ = nullptr;
};

} // namespace nimbral
