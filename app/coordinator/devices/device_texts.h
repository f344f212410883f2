#pragma once

#include <QString>

namespace nimbral::device_texts {

// What the device manager and discovery say to the user.

// A request that names no purifier with a session.
inline QString choosePairedPurifier() {
    return QStringLiteral("Choose a paired purifier from list_devices.");
}

// Browsing the local network is impossible.
inline QString discoveryUnavailable() {
    return QStringLiteral(
        "Network discovery is unavailable. Make sure the Avahi service (avahi-daemon) is "
        "running.");
}

// The network line: how many purifiers discovery holds.
inline QString purifiersFound(qsizetype count) {
    return QStringLiteral("%1 purifier(s) found on your network").arg(count);
}

} // namespace nimbral::device_texts
