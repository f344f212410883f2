/*
 * Holds the user-facing sentences of the readings, history, filter, presets and schedules cards
 * and of the schedule editor, as inline functions that each build a new QString, so the wording
 * lives in one place. Functions that take an argument join it to a fixed phrase, and the rest
 * return constant text.
 */
#pragma once

#include <QString>

namespace nimbral::card_texts {

// Every sentence of the readings grid, the history card, the filter, presets and schedules
// cards and the schedule editor.

// Readings.
inline QString noReading() {
    // An em dash, shown where a reading has no value.
    return QStringLiteral("—");
}
inline QString unavailable() {
    return QStringLiteral("Unavailable");
}
inline QString showHistory(const QString& title) {
    // Appends a fixed phrase to the tile's title: "Humidity" gives "Humidity, show history".
    return title + QStringLiteral(", show history");
}

// History card.
inline QString historyHeading(const QString& title) {
    // Example: "Humidity" gives "Humidity history".
    return title + QStringLiteral(" history");
}
inline QString historyRange() {
    return QStringLiteral("History range");
}
inline QString collectingTitle() {
    return QStringLiteral("Collecting readings");
}
inline QString collectingText() {
    // Adjacent string literals are joined by the compiler into one sentence pair.
    return QStringLiteral("Keep Nimbral running. The chart records one reading per minute, and "
                          "saves history on this computer for up to 30 days.");
}
inline QString inspectHint() {
    return QStringLiteral("Point or drag across the chart to inspect readings. Gaps mean no "
                          "readings were saved.");
}
inline QString nothingNear() {
    return QStringLiteral("No saved reading near this time.");
}
inline QString savedLocally() {
    return QStringLiteral("Saved locally. Older readings use five-minute intervals.");
}
inline QString exportCsv() {
    // The ellipsis marks an action that asks for more before it runs.
    return QStringLiteral("Export CSV…");
}
inline QString clearHistory() {
    // Ends with an ellipsis like exportCsv, because it also asks before acting.
    return QStringLiteral("Clear history…");
}
inline QString staleNote() {
    return QStringLiteral(
        "Live readings unavailable. The chart shows previously received readings.");
}

// Filter card.
inline QString filterLife() {
    return QStringLiteral("Filter life");
}
inline QString hepaFilter() {
    return QStringLiteral("HEPA filter");
}
inline QString carbonFilter() {
    return QStringLiteral("Carbon filter");
}
inline QString notAvailable() {
    return QStringLiteral("Not available");
}
inline QString filterHelp() {
    return QStringLiteral("Remaining life reported by your purifier.");
}

// Presets card.
inline QString presets() {
    return QStringLiteral("Presets");
}
inline QString saveCurrent() {
    // Carries an ellipsis, as the preset still needs a name before it is saved.
    return QStringLiteral("Save current…");
}
inline QString presetsHelp() {
    return QStringLiteral("Save your current controls as Sleep, Work or another named preset. "
                          "Turn the purifier on to save a preset.");
}
inline QString apply() {
    return QStringLiteral("Apply");
}
// A preset's Apply as a screen reader names it; its description is the preset's summary.
inline QString applyPresetName(const QString& title) {
    // %1 takes the preset's title, so "Sleep" gives "Apply preset Sleep". A "%2" inside the title
    // is inserted as text, because arg scans only the format string.
    return QStringLiteral("Apply preset %1").arg(title);
}
inline QString remove() {
    return QStringLiteral("Remove");
}

// Schedules card.
inline QString weeklySchedules() {
    return QStringLiteral("Weekly schedules");
}
inline QString addSchedule() {
    return QStringLiteral("Add schedule…");
}
inline QString schedulesHelp() {
    return QStringLiteral(
        "Runs on this computer while awake and Nimbral is running. Missed times are skipped.");
}
inline QString next(const QString& date) {
    // Prefixes the date text unchanged: "Mon 22:00" gives "Next: Mon 22:00".
    return QStringLiteral("Next: ") + date;
}

// Schedule editor.
inline QString weeklySchedule() {
    // Sentence case, while scheduleWindowTitle below gives the same words in title case.
    return QStringLiteral("Weekly schedule");
}
inline QString scheduleWindowTitle() {
    return QStringLiteral("Weekly Schedule");
}
inline QString editorNote() {
    // The curly apostrophe is kept as written by QStringLiteral.
    return QStringLiteral("Runs in your computer’s local time while Nimbral is running and your "
                          "computer is awake. Missed times are skipped; these schedules do not "
                          "sync with MyDyson.");
}
inline QString name() {
    return QStringLiteral("Name");
}
inline QString time() {
    return QStringLiteral("Time");
}
inline QString control() {
    return QStringLiteral("Control");
}
inline QString fanSpeed(int speed) {
    // The speed is written in decimal: 4 gives "Fan speed: 4".
    return QStringLiteral("Fan speed: ") + QString::number(speed);
}
inline QString enabledOn() {
    return QStringLiteral("Enabled / On");
}
inline QString cancel() {
    return QStringLiteral("Cancel");
}
inline QString saveSchedule() {
    return QStringLiteral("Save schedule");
}
inline QString defaultScheduleTitle() {
    // The title offered for a new schedule.
    return QStringLiteral("Evening quiet");
}

} // namespace nimbral::card_texts
