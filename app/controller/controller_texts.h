/*
 * Inline builders for the controller's user-visible sentences: start-up and account lines, the
 * notice shown when another copy is running, the application menu, and the preset, schedule and
 * history messages. Several come from the preset, schedule and sign-in text headers, either
 * through using-declarations or by converting their UTF-8 constants. Callers therefore use one
 * namespace for all of them.
 */
#pragma once

#include "app/coordinator/presets/preset_texts.h"
#include "app/coordinator/schedules/schedule_texts.h"
#include "app/coordinator/sign_in/sign_in_flow_texts.h"

#include <QString>

namespace nimbral::controller_texts {

// The controller's own sentences: start-up, the account line and the launch's loads.
inline QString loadingPairing() {
    return QStringLiteral("Loading saved pairing… Approve access to your keyring if prompted.");
}
inline QString pairedSecurely() {
    // QString::fromUtf8 converts the constant from the sign-in texts, so both places show the same
    // wording.
    return QString::fromUtf8(sign_in_text::kPairedSecurely);
}
inline QString signInOnce() {
    return QStringLiteral("Sign in once to pair your purifiers securely.");
}
using preset_texts::presetsUnreadable;
inline QString schedulesUnreadable() {
    // The wording tells the user that scheduling is off, so the unreadable file is kept rather
    // than overwritten.
    return QStringLiteral(
        "Saved schedules could not be read. Scheduling is disabled to preserve the file.");
}
inline QString historyUnreadable() {
    // Readings still collect in memory when the history file cannot be read.
    return QStringLiteral("Saved history could not be read. New readings will remain in memory "
                          "until you clear history.");
}
inline QString nearbyPurifier() {
    // The name render() gives a listed serial that has no paired entry.
    return QStringLiteral("Nearby purifier");
}
inline QString mcpCopied() {
    return QStringLiteral("MCP setup copied.");
}

inline QString anotherCopyTitle() {
    return QStringLiteral("Another copy of Nimbral is running");
}
inline QString anotherCopyText() {
    // Explains why only one copy may run: it connects to the purifiers and serves system controls.
    return QStringLiteral("Quit the other copy of Nimbral before opening this one. Only one copy "
                          "can connect to your purifiers and serve system controls.");
}
inline QString localControlsTitle() {
    return QStringLiteral("Nimbral could not start local controls");
}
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
// The trailing ellipsis marks menu items that open a further window.
inline QString settingsItem() {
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

// Presets, schedules and the air history.
using preset_texts::applyingPreset;
using preset_texts::presetConfirmed;
using preset_texts::presetNotSaved;
using preset_texts::presetSelectionChanged;
using preset_texts::presetStopped;
using schedule_texts::scheduleConfirmed;
using schedule_texts::scheduleNotConfirmed;
using schedule_texts::schedulesNotSaved;
inline QString historyNotSaved() {
    return QStringLiteral("Air history could not be saved on this computer.");
}
inline QString historyExported() {
    return QStringLiteral("Air history exported.");
}
inline QString exportFailed() {
    return QStringLiteral("Could not export air history. Choose a writable location and try "
                          "again.");
}
inline QString exportTitle() {
    return QStringLiteral("Export Air History");
}
inline QString exportMessage() {
    // Describes the CSV that AirHistoryCSV::encode produces; exportHistory places this text above
    // the file chooser.
    return QStringLiteral("Export saved readings for the selected purifier. Times use UTC; "
                          "missing readings are blank.");
}
inline QString csvFilter() {
    return QStringLiteral("CSV files (*.csv)");
}
inline QString exportFileName() {
    // The name preselected in the save dialog; the dialog's default suffix adds .csv when the user
    // types a name without one.
    return QStringLiteral("Nimbral-readings.csv");
}

} // namespace nimbral::controller_texts
