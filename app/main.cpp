#include "app/controller/controller.h"
#include "app/coordinator/coordinator_log.h"
#include "app/coordinator/desktop/quit_signals.h"
#include "app/install/app_icon.h"

#include <QApplication>
#include <QPalette>
#include <QSettings>
#include <QTimer>

#ifndef NIMBRAL_VERSION
#define NIMBRAL_VERSION "0.0.0"
#endif

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Nimbral"));
    QApplication::setApplicationVersion(QStringLiteral(NIMBRAL_VERSION));
    QApplication::setOrganizationName(QStringLiteral("Nimbral"));
    QApplication::setOrganizationDomain(QStringLiteral("tessory.fr"));
    // Ties the windows to the launcher entry: the Wayland app id, and the name taskbars
    // match with the entry. The X11 class is the application name, which the entry's
    // StartupWMClass names.
    QApplication::setDesktopFileName(QString::fromLatin1(nimbral::kAppId));
    // Closing the main window leaves the app running for the tray, the bridge and schedules.
    QApplication::setQuitOnLastWindowClosed(false);
    // The app's accent marks selections and focus in every window.
    QPalette palette = QApplication::palette();
    palette.setColor(QPalette::Highlight, QColor::fromRgbF(0.12f, 0.53f, 0.49f));
    QApplication::setPalette(palette);
    qCInfo(nimbral::lcApp).noquote()
        << QApplication::applicationName() << QApplication::applicationVersion() << "starting";

    // A quit signal ends every running event loop, a refusal alert's included.
    nimbral::QuitSignals quitSignals;
    QObject::connect(&quitSignals, &nimbral::QuitSignals::received, &application, [](int number) {
        qCInfo(nimbral::lcApp) << "Quitting on signal" << number;
        QCoreApplication::exit(0);
    });

    nimbral::Controller controller;
    QObject::connect(&application, &QCoreApplication::aboutToQuit, &controller, [&controller] {
        controller.stop();
        QSettings().sync();
    });
    if (!controller.start()) {
        controller.stop();
        return 1;
    }
    // The icon's images are read through Qt's image plugins, which take a while to load, and
    // nothing the bridge answers needs them: the windows get their icon on the event loop's
    // first turn, after the requests that came during the start.
    QTimer::singleShot(0, &application, [] { QApplication::setWindowIcon(nimbral::appIcon()); });
    return QApplication::exec();
}
