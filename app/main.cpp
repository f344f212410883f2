#include "app/controller/controller.h"
#include "app/coordinator/coordinator_log.h"
#include "app/coordinator/desktop/quit_signals.h"
#include "app/coordinator/system/heap_trim.h"
#include "app/install/app_icon.h"

#include <QApplication>
#include <QPalette>
#include <QSettings>
#include <QTimer>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#ifndef NIMBRAL_VERSION
#define NIMBRAL_VERSION "0.0.0"
#endif

int main(int argc, char* argv[]) {
#if defined(__GLIBC__)
    // Each time a block that had a mapping of its own is freed, glibc raises its mmap
    // threshold to that block's size (up to 32 MiB) and the heap's trim threshold to twice
    // that. The history file's text grows to megabytes in a week: after its first save every
    // buffer up to that size would come from the heap, and the heap would keep up to twice
    // that free on its top, touched and never given back: months in the tray add up.
    // Fixed at glibc's default, large buffers keep mappings of their own, returned when
    // freed, and the heap's top is given back.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
#endif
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
    // Freed memory goes back to the system as the weeks in the tray go by.
    nimbral::HeapTrim heapTrim;
    heapTrim.start();
    // The icon's images are read through Qt's image plugins, which take a while to load, and
    // nothing the bridge answers needs them: the windows get their icon on the event loop's
    // first turn, after the requests that came during the start.
    QTimer::singleShot(0, &application, [] { QApplication::setWindowIcon(nimbral::appIcon()); });
    return QApplication::exec();
}
