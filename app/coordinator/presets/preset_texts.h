#pragma once

#include <QString>

namespace nimbral::preset_texts {

// The presets' sentences: the outcome line of saving and applying one, and the notice of a
// stored list that could not be read.
inline QString presetsUnreadable() {
    return QStringLiteral("Saved presets could not be read. They have been preserved.");
}
inline QString presetNotSaved() {
    return QStringLiteral("Could not save preset. Use a name of 1–60 characters, fresh powered-on "
                          "state and at most 30 presets.");
}
inline QString applyingPreset(const QString& title) {
    return QStringLiteral("Applying ") + title + QStringLiteral("…");
}
inline QString presetSelectionChanged() {
    return QStringLiteral("Preset stopped because the selected purifier changed. Earlier changes "
                          "may have applied.");
}
inline QString presetConfirmed() {
    return QStringLiteral("Preset confirmed by purifier.");
}
inline QString presetStopped() {
    return QStringLiteral("Preset stopped before completion. Earlier changes may have applied; "
                          "check reported state.");
}

} // namespace nimbral::preset_texts
