#include "app/controller.h"

#include <QApplication>
#include <QSettings>

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Nimbral"));
    QApplication::setOrganizationDomain(QStringLiteral("tessory.fr"));
    QApplication::setDesktopFileName(QStringLiteral("fr.tessory.nimbral"));
    // Closing the main window leaves the app running for the tray, the bridge and schedules.
    QApplication::setQuitOnLastWindowClosed(false);

    nimbral::Controller controller;
    QObject::connect(&application, &QCoreApplication::aboutToQuit, &controller, [&controller] {
        controller.stop();
        QSettings().sync();
    });
    if (!controller.start()) {
        controller.stop();
        return 1;
    }
    return QApplication::exec();
}
