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

// Rich text for `sentence`, plain text holding "%1", with `path` in its place. The path
// never breaks across lines (it would otherwise break after its slashes and hyphens and at
// its spaces), yet it reads, selects and copies exactly as it is.
QString withUnbrokenPath(const QString& sentence, const QString& path);

} // namespace nimbral
