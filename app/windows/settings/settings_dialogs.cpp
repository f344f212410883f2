/*
 * Builds the two windows the settings window opens beside itself, the system-controls alert and
 * the privacy text window, and loads the privacy text from the Qt resource system. Each builder
 * only configures and returns its widget, and showing or opening it is left to the caller.
 */
#include "app/windows/settings/settings_dialogs.h"

#include "app/windows/alerts/alert_style.h"
#include "app/windows/settings/settings_texts.h"

#include <QFile>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QStringDecoder>

namespace nimbral {

QMessageBox* systemControlsAlert(const QString& controlsProgram, QWidget* parent) {
    QMessageBox* alert = newAlert(parent, "systemControlsAlert", QMessageBox::Information,
                                  settings_texts::systemControlsWindowTitle());
    alert->setText(settings_texts::systemControlsTitle());
    // The program's path has a line of its own, where it can be read and copied whole.
    alert->setInformativeText(settings_texts::systemControlsText(controlsProgram));
    // Linux has no single settings place to open, so the alert only explains.
    alert->addButton(settings_texts::close(), QMessageBox::AcceptRole);
    // The path followed by the semicolon that the text puts after it is the line passed to
    // fitToText, as it appears in the informative text.
    fitToText(*alert, controlsProgram + QLatin1Char(';'));
    return alert;
}

std::optional<QString> privacyText() {
    QFile file(QStringLiteral(":/Privacy.md"));
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder.decode(file.readAll());
    // Text that is not valid UTF-8 yields no text at all, rather than text with replacement
    // characters.
    if (decoder.hasError()) {
        return std::nullopt;
    }
    return text;
}

QPlainTextEdit* privacyWindow(const QString& text, QWidget* parent) {
    auto* window = new QPlainTextEdit(parent);
    // Qt::Window gives the editor a frame of its own, while it stays a child of parent for
    // ownership.
    window->setWindowFlag(Qt::Window);
    window->setObjectName(QStringLiteral("privacyWindow"));
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowTitle(settings_texts::privacyTitle());
    window->setReadOnly(true);
    window->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    window->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    window->setPlainText(text);
    window->document()->setDocumentMargin(20);
    window->resize(620, 550);
    return window;
}

} // namespace nimbral
