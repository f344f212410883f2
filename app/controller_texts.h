/*
 * User-facing sentences for the controller, each an inline function that returns a QString
 * literal: start-up and load messages, the account line, the single-copy and local-controls
 * start-up errors, and the items of the app menu. The only exception is localControlsText, which
 * is declared here and defined elsewhere.
 */
#pragma once

#include <QString>

namespace nimbral::controller_texts {

// The controller's own sentences: start-up, the account line and the launch's loads.
inline QString loadingPairing() {
    // Shown while the saved pairing is read; the keyring may ask the user to approve access.
    return QStringLiteral("Loading saved pairing… Approve access to your keyring if prompted.");
}
// The account line after a successful keyring save, as set by savePairing.
inline QString pairedSecurely() {
    return QStringLiteral("Paired securely · credentials saved in your keyring");
}
inline QString signInOnce() {
    return QStringLiteral("Sign in once to pair your purifiers securely.");
}
inline QString presetsUnreadable() {
    return QStringLiteral("Saved presets could not be read. They have been preserved.");
}
inline QString schedulesUnreadable() {
    return QStringLiteral(
        "Saved schedules could not be read. Scheduling is disabled to preserve the file.");
}
inline QString historyUnreadable() {
    return QStringLiteral("Saved history could not be read. New readings will remain in memory "
                          "until you clear history.");
}
inline QString nearbyPurifier() {
    return QStringLiteral("Nearby purifier");
}
inline QString mcpCopied() {
    return QStringLiteral("MCP setup copied.");
}

inline QString anotherCopyTitle() {
    return QStringLiteral("Another copy of Nimbral is running");
}
inline QString anotherCopyText() {
    return QStringLiteral("Quit the other copy of Nimbral before opening this one. Only one copy "
                          "can connect to your purifiers and serve system controls.");
}
inline QString localControlsTitle() {
    return QStringLiteral("Nimbral could not start local controls");
}
// Declared without a body, unlike its neighbours, so its definition lives in a source file.
QString localControlsText(); // ends with the support address, a build setting
inline QString quitButton() {
    return QStringLiteral("Quit");
}

// The "Nimbral" menu.
inline QString menuTitle() {
    return QStringLiteral("Nimbral");
}
inline QString openItem() {
    return QStringLiteral("Open Nimbral");
}
inline QString settingsItem() {
    // The trailing ellipsis marks items that open a window or an alert instead of acting at once.
    return QStringLiteral("Settings…");
}
inline QString updatesItem() {
    return QStringLiteral("Check for Updates…");
}
inline QString systemControlsItem() {
    return QStringLiteral("Add System Controls…");
}
inline QString privacyItem() {
    return QStringLiteral("Privacy…");
}
inline QString quitItem() {
    return QStringLiteral("Quit Nimbral");
}

} // namespace nimbral::controller_texts
