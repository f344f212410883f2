#include "app/controller.h"
#include "app/coordinator/coordinator_log.h"
#include "app/coordinator/desktop/quit_signals.h"

#include <QApplication>
#include <QPalette>
#include <QSettings>

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Nimbral"));
    QApplication::setOrganizationName(QStringLiteral("Nimbral"));
    QApplication::setOrganizationDomain(QStringLiteral("tessory.fr"));
    QApplication::setDesktopFileName(QStringLiteral("fr.tessory.nimbral"));
    // Closing the main window leaves the app running for the tray, the bridge and schedules.
    QApplication::setQuitOnLastWindowClosed(false);
    // The app's accent marks selections and focus in every window.
    QPalette palette = QApplication::palette();
    palette.setColor(QPalette::Highlight, QColor::fromRgbF(0.12f, 0.53f, 0.49f));
    QApplication::setPalette(palette);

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
    return QApplication::exec();
}
