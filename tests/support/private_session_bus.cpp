/*
 * Starts one process-wide private bus with the desktop's services on first call, then points
 * DBUS_SESSION_BUS_ADDRESS at it.
 */
#include "tests/support/private_session_bus.h"

#include "tests/support/private_bus.h"

#include <QByteArray>

namespace nimbral::test {

void usePrivateSessionBus() {
    // Ends when the process exits.
    static const PrivateBus bus(PrivateBus::Services::desktop);
    if (bus.running()) {
        qputenv("DBUS_SESSION_BUS_ADDRESS", bus.address().toUtf8());
    }
}

} // namespace nimbral::test
