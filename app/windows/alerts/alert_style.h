#pragma once

#include <QMessageBox>
#include <QString>

namespace nimbral {

// A new alert over `parent`: modal to that window only, deleted once closed, its texts shown
// as plain text (never markup), with the given icon and window title. The caller adds the
// texts and buttons, then fits it (fitToText) and opens it.
QMessageBox* newAlert(QWidget* parent, const char* objectName, QMessageBox::Icon icon,
                      const QString& windowTitle);

// Gives an alert the width its texts need: the main text on one line, the explanation in
// lines of a comfortable reading length, and never narrower than its longest word (a
// program path, say), so nothing is cut or broken in the middle. Message boxes otherwise
// size themselves to a short window title, which window managers then cut. `keepWhole`, a
// stretch of the explanation that starts a line of its own (a program path, say), gets a
// line wide enough for it, so that it is never broken after a slash or at a space. Call it
// once the texts are set.
void fitToText(QMessageBox& alert, const QString& keepWhole = QString());

} // namespace nimbral
