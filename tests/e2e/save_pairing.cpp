// Test harness: saves one purifier as the app's pairing in the session's keyring, as a
// sign-in would, without cloud credentials.
//
//   nimbral_save_pairing SERIAL NAME PRODUCT CREDENTIAL
#include "app/coordinator/pairing/keyring_pairing_store.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 5) {
        std::fprintf(stderr, "usage: nimbral_save_pairing SERIAL NAME PRODUCT CREDENTIAL\n");
        return 64;
    }
    const auto arg = [&](int i) {
        return QString::fromLocal8Bit(argv[i]);
    };
    nimbral::KeyringPairingStore store;
    int status = 1;
    store.save({nimbral::PairedDevice(arg(1), arg(2), arg(3), arg(4))},
               [&](std::optional<nimbral::PairingError> error) {
                   if (error) {
                       std::fprintf(stderr, "%s\n", qPrintable(error->message));
                   }
                   status = error ? 1 : 0;
                   QCoreApplication::exit(status);
               });
    app.exec();
    return status;
}
