#pragma once

#include <QString>

namespace nimbral::dashboard_texts {

// Every sentence of the main window's frame.
inline QString appName() {
    return QStringLiteral("Nimbral");
}
inline QString yourPurifiers() {
    return QStringLiteral("YOUR PURIFIERS");
}
inline QString noPurifiers() {
    return QStringLiteral("No purifiers paired");
}
inline QString settingsButton() {
    return QStringLiteral("Settings…");
}
inline QString refreshButton() {
    return QStringLiteral("Refresh");
}
inline QString disconnect() {
    return QStringLiteral("Disconnect");
}
inline QString cancelConnection() {
    return QStringLiteral("Cancel connection");
}
inline QString connect() {
    return QStringLiteral("Connect");
}
inline QString noPurifierTitle() {
    return QStringLiteral("Your air, from your computer.");
}
inline QString waitingForReading() {
    return QStringLiteral("Waiting for the first reading");
}
// Chosen by updateLine's live flag, so it must read well with " · Updated 45s ago" after it.
inline QString liveReadings() {
    return QStringLiteral("Live readings");
}
// Replaces liveReadings when the flag is false; its own middle dot makes the whole update line
// three dot-separated parts.
inline QString savedReadings() {
    return QStringLiteral("Saved readings · not live");
}
inline QString signInTitle() {
    return QStringLiteral("Make room for better air.");
}
inline QString signInBody() {
    return QStringLiteral("Keep your purifier and computer on the same Wi-Fi, then pair with your "
                          "MyDyson account.");
}
inline QString signInButton() {
    return QStringLiteral("Sign in with MyDyson");
}
inline QString footer() {
    return QStringLiteral("Readings come from your purifier. Nimbral keeps working when you close "
                          "this window.");
}
inline QString clearHistoryWindowTitle() {
    return QStringLiteral("Clear Air History");
}
inline QString savePresetWindowTitle() {
    return QStringLiteral("Save Preset");
}
inline QString clearHistoryTitle() {
    return QStringLiteral("Delete Nimbral’s local air history?");
}
inline QString clearHistoryMessage() {
    return QStringLiteral(
        "This removes saved readings on this computer. Dyson’s cloud history is not affected.");
}
inline QString clearHistoryButton() {
    return QStringLiteral("Delete history");
}
inline QString savePresetTitle() {
    return QStringLiteral("Save current controls as a preset");
}
inline QString savePresetMessage() {
    return QStringLiteral("Saves power, Auto or speed, Night mode and oscillation for this "
                          "purifier. Applying a preset turns power on.");
}
inline QString savePresetPlaceholder() {
    return QStringLiteral("Name, such as Sleep or Work");
}
inline QString cancel() {
    return QStringLiteral("Cancel");
}
inline QString save() {
    return QStringLiteral("Save");
}

// The update line: how long ago the readings were taken, from `updated` to `now` (seconds).
QString updateLine(bool live, double updated, double now);

} // namespace nimbral::dashboard_texts
