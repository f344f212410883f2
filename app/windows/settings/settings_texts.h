/*
 * Supplies every user-visible string of the settings window, its system-controls alert and its
 * privacy window, each from its own inline function that builds the QString where it is used.
 * Texts with a value take it in one of two ways. The version is appended, and the rest fill a
 * single %1 through QString::arg, with integers written as plain decimal numbers and the threshold
 * passed in already as text. Nothing is translated or looked up at run time.
 */
#pragma once

#include <QString>

namespace nimbral::settings_texts {

// Every sentence of the settings window.
inline QString windowTitle() {
    return QStringLiteral("Nimbral Settings");
}

inline QString updates() {
    return QStringLiteral("Updates");
}
// Concatenated rather than filled with arg, so the version string is shown exactly as given.
inline QString version(const QString& version) {
    return QStringLiteral("Nimbral ") + version;
}
inline QString checkForUpdates() {
    return QStringLiteral("Check for Updates…");
}
inline QString automaticUpdates() {
    return QStringLiteral("Automatically check for updates");
}

inline QString general() {
    return QStringLiteral("General");
}
inline QString launchAtLogin() {
    return QStringLiteral("Launch Nimbral at login");
}
inline QString addSystemControls() {
    return QStringLiteral("Add system controls…");
}

inline QString purifiersAndConnection() {
    return QStringLiteral("Purifiers and connection");
}
inline QString purifier() {
    return QStringLiteral("Purifier");
}
inline QString connection() {
    return QStringLiteral("Connection");
}
inline QString localNetwork() {
    return QStringLiteral("Local network");
}
inline QString dysonCloud() {
    return QStringLiteral("Dyson cloud");
}
inline QString automatic() {
    return QStringLiteral("Automatic (local first)");
}
inline QString connectionNote() {
    return QStringLiteral(
        "Saved for this purifier. Automatic permits Dyson cloud when local access "
        "is unavailable, and returns to local access when possible.");
}
inline QString remoteNote() {
    return QStringLiteral("For cloud access, pair again and select Include remote access.");
}
inline QString pair() {
    return QStringLiteral("Pair a purifier…");
}
inline QString forget() {
    return QStringLiteral("Forget paired purifiers…");
}
inline QString forgetWindowTitle() {
    return QStringLiteral("Forget Purifiers");
}
inline QString forgetTitle() {
    return QStringLiteral("Forget all paired purifiers?");
}
inline QString forgetMessage() {
    return QStringLiteral("Removes saved pairing, history and schedules on this computer. You can "
                          "pair again later.");
}
inline QString forgetAction() {
    return QStringLiteral("Forget purifiers");
}

inline QString notifications() {
    return QStringLiteral("Notifications");
}
inline QString particleAlerts() {
    return QStringLiteral("Sustained PM2.5 alerts");
}
inline QString threshold(const QString& value) {
    return QStringLiteral("PM2.5 threshold: %1 µg/m³").arg(value);
}
// What each alert stepper changes, for a screen reader's "Decrease …" and "Increase …".
inline QString thresholdSubject() {
    return QStringLiteral("PM2.5 threshold");
}
inline QString sustainedSubject() {
    return QStringLiteral("minutes above threshold");
}
inline QString filterPercentSubject() {
    return QStringLiteral("filter life for reminders");
}
inline QString quietStartSubject() {
    return QStringLiteral("quiet hours start");
}
inline QString quietEndSubject() {
    return QStringLiteral("quiet hours end");
}
// The minutes are written without grouping or padding: 10 gives "Above threshold for 10 minutes".
inline QString sustained(qint64 minutes) {
    return QStringLiteral("Above threshold for %1 minutes").arg(minutes);
}
inline QString filterReminders() {
    return QStringLiteral("Filter replacement reminders");
}
// Only %1 is a placeholder, so the % after it stays literal: 20 gives "Remind at 20% filter life".
inline QString filterPercent(qint64 percent) {
    return QStringLiteral("Remind at %1% filter life").arg(percent);
}
inline QString quietHours() {
    return QStringLiteral("Quiet hours");
}
// Hours are not padded, so 7 gives "From 7:00" and 22 gives "From 22:00"; quietUntil writes its
// hour the same way.
inline QString quietFrom(qint64 hour) {
    return QStringLiteral("From %1:00").arg(hour);
}
inline QString quietUntil(qint64 hour) {
    return QStringLiteral("Until %1:00").arg(hour);
}
inline QString alertsNote() {
    return QStringLiteral(
        "Thresholds are your preferences, not health ratings. Particle alerts are "
        "limited to one per hour; filter reminders to one per day. No alerts use "
        "stale readings.");
}

inline QString integrations() {
    return QStringLiteral("Integrations and privacy");
}
inline QString copyMcp() {
    return QStringLiteral("Copy MCP setup");
}
inline QString privacy() {
    return QStringLiteral("Privacy…");
}

// The system-controls alert and the privacy window.
inline QString systemControlsWindowTitle() {
    return QStringLiteral("System Controls");
}
inline QString systemControlsTitle() {
    return QStringLiteral("Add Nimbral system controls");
}
// The semicolon right after the path ends the command in the sentence; systemControlsAlert
// measures the same path-plus-semicolon line.
inline QString systemControlsText(const QString& controlsProgram) {
    // The program's path starts a line of its own, so that it is never broken.
    return QStringLiteral(
               "In your desktop panel, add a custom module (for example in Waybar or "
               "Polybar) that runs\n%1;\nnimbral-controls --help lists its controls. Add "
               "Purifier Power, Purifier Auto Mode, PM2.5 Reading, Humidity Reading, or "
               "Open Nimbral to your panel. Select a paired purifier for each device "
               "control. Nimbral must remain running; closing this window keeps it "
               "running.")
        .arg(controlsProgram);
}
// Also the label of the system-controls alert's only button.
inline QString close() {
    return QStringLiteral("Close");
}
inline QString privacyTitle() {
    return QStringLiteral("Nimbral Privacy");
}

} // namespace nimbral::settings_texts
