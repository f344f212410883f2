#pragma once

#include <QString>

#include <optional>

class QMessageBox;
class QPlainTextEdit;
class QWidget;

namespace nimbral {

// The alert that tells how to add Nimbral's controls to a desktop panel, naming the
// nimbral-controls program to run. Window-modal over `parent`, one "Close" button; it
// deletes itself when closed. The caller open()s it.
QMessageBox* systemControlsAlert(const QString& controlsProgram, QWidget* parent);

// The compiled-in privacy text, or nothing when it cannot be read.
std::optional<QString> privacyText();

// A new window of 620 × 550 showing `text` as plain, read-only text, titled "Nimbral
// Privacy"; it deletes itself when closed. The caller shows it.
QPlainTextEdit* privacyWindow(const QString& text, QWidget* parent);

} // namespace nimbral
