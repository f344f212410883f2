// The plainest Qt Widgets program, the floor of the app's start-up, memory and idle figures:
// a QApplication with a QMainWindow shown. It links QtWidgets and nothing of the app's.
//
//   nimbral_floor_window              prints "shown" once the window is shown, then runs on
//   nimbral_floor_window idle <s>     closes the window, lets a second go by, then prints the
//                                     CPU seconds of the next <s> seconds and ends
#include "tests/support/process_usage.h"

#include <QApplication>
#include <QMainWindow>
#include <QTimer>

#include <cstdio>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    QMainWindow window;
    window.resize(1060, 820);
    window.show();
    const QStringList arguments = QApplication::arguments();
    if (arguments.value(1) == QLatin1String("idle")) {
        const int seconds = arguments.value(2, QStringLiteral("10")).toInt();
        window.close();
        QTimer::singleShot(1000, [seconds] {
            const double before = nimbral::test::ownCpuSeconds();
            QTimer::singleShot(seconds * 1000, [before] {
                std::printf("%.6f\n", nimbral::test::ownCpuSeconds() - before);
                std::fflush(stdout);
                QCoreApplication::exit(0);
            });
        });
    } else {
        QTimer::singleShot(0, [] {
            std::puts("shown");
            std::fflush(stdout);
        });
    }
    return QApplication::exec();
}
