// Test harness: writes the app's login item for a program path, as the settings window's
// switch does, into $XDG_CONFIG_HOME/autostart, and prints the entry's path.
//
//   nimbral_write_login_entry PROGRAM
#include "app/coordinator/autostart/autostart_entry.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: nimbral_write_login_entry PROGRAM\n");
        return 64;
    }
    const nimbral::AutostartEntry entry(QString::fromLocal8Bit(argv[1]));
    try {
        entry.setRegistered(true);
    } catch (const nimbral::AutostartError& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    std::printf("%s\n", qPrintable(entry.filePath()));
    return entry.enabled() ? 0 : 1;
}
