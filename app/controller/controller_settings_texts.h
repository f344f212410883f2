/*
 * Inline builders for the user-visible sentences of the controller's settings actions, each
 * returning a QString.
 */
#pragma once

#include <QString>

namespace nimbral::settings_action_texts {

// The sentences of the controller's settings actions.
inline QString notificationsEnabled() {
    return QStringLiteral("Notifications enabled. Quiet hours apply.");
}
inline QString notificationsDenied() {
    return QStringLiteral(
        "Notifications are unavailable: no notification service is running on this desktop.");
}
inline QString loginNeedsAttention(const QString& autostartFolder) {
    // %1 is replaced by the autostart folder path the caller passes.
    return QStringLiteral("Login setting needs attention in %1.").arg(autostartFolder);
}
inline QString updateWindowTitle() {
    return QStringLiteral("Software Update");
}
inline QString close() {
    return QStringLiteral("Close");
}
inline QString pairingRemoved() {
    return QStringLiteral("Pairing removed from this computer. Sign in to pair again.");
}
inline QString airHistory() {
    return QStringLiteral("air history");
}
inline QString schedules() {
    return QStringLiteral("schedules");
}
// items is an already joined list, for example "air history and schedules" when both deletions
// failed, giving one sentence that names both.
inline QString notDeleted(const QString& items) {
    return QStringLiteral("Pairing was removed, but could not delete local ") + items +
           QStringLiteral(". Check file permissions before clearing them again.");
}
// The separator used to join the names of items that were not deleted; its spaces are part of it.
inline QString and_() {
    return QStringLiteral(" and ");
}

} // namespace nimbral::settings_action_texts
