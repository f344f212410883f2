#pragma once

#include <QString>

class QMessageBox;
class QPushButton;

namespace nimbral {

// Gives an alert the width its texts need: the main text on one line, the explanation in
// lines of a comfortable reading length, and never narrower than its longest word (a
// program path, say), so nothing is cut or broken in the middle. Message boxes otherwise
// size themselves to a short window title, which window managers then cut. Call it once
// the texts are set.
void fitToText(QMessageBox& alert);

// Shows a button that deletes something in the destructive style: its text in red while it
// can be pressed, the usual grey while disabled.
void markDestructive(QPushButton& button);

// `path` as text that never breaks across lines: a path would otherwise break after its
// slashes and hyphens and at its spaces. Word joiners (zero width) hold it together and its
// spaces become no-break spaces; it reads the same.
QString unbrokenPath(const QString& path);

} // namespace nimbral
