/*
 * Turns a control's value, or a list of purifiers, into the lines nimbral-controls prints, as
 * plain text or as compact JSON, and writes each line whole. valueLine builds the visible text
 * with the control's own line() and cleans it with plain. In JSON it adds a tooltip and one state
 * word, used for both "class" and "alt". listLines gives one tab-separated line per purifier, or a
 * single array line. writeLine adds the line feed and hands the result to writeFully.
 */
#include "controls/host/controls_output.h"

#include "controls/controls_texts.h"
#include "core/files/fd_write.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cerrno>

#include <unistd.h>

namespace nimbral {
namespace {

// The state word a panel styles by ("class") and picks an icon by ("alt").
QString stateWord(const ControlDescription& control, const PurifierValue& value) {
    // Toggles check availability first, so an unavailable value is "disabled" whatever its
    // switches say, the same case in which toggle refuses to act.
    if (control.shape == ControlDescription::Template::toggle) {
        if (!value.available) {
            return QStringLiteral("disabled");
        }
        return control.isOn(value) ? QStringLiteral("on") : QStringLiteral("off");
    }
    // A control with no reading (the open button) is "open". A reading equal to either placeholder
    // text is "unavailable", and any other reading is "ok".
    const std::optional<QString> reading = control.reading(value);
    if (!reading) {
        return QStringLiteral("open");
    }
    if (*reading == QString::fromUtf8(controls_texts::kUnavailable) ||
        *reading == QString::fromUtf8(controls_texts::kNoReading)) {
        return QStringLiteral("unavailable");
    }
    return QStringLiteral("ok");
}

} // namespace

QString ControlsOutput::plain(const QString& text) {
    QString result = text;
    for (QChar& c : result) {
        // Line feeds, tabs and the escape character are all Other_Control, so each becomes one
        // space and the text keeps its length.
        if (c.category() == QChar::Other_Control) {
            c = QLatin1Char(' ');
        }
    }
    return result;
}

QByteArray ControlsOutput::valueLine(const ControlDescription& control, const PurifierValue& value,
                                     bool json) {
    const QString line = plain(control.line(value));
    if (!json) {
        return line.toUtf8();
    }
    // The open control has no status line; its tooltip says what it is for.
    const QString tooltip = control.configurable ? value.status : control.description;
    const QString word = stateWord(control, value);
    const QJsonObject object{{QStringLiteral("text"), line},
                             {QStringLiteral("tooltip"), tooltip},
                             {QStringLiteral("class"), word},
                             {QStringLiteral("alt"), word}};
    // Compact output is a single line, so it fits a panel's line-per-value protocol once writeLine
    // adds the line feed.
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QList<QByteArray> ControlsOutput::listLines(const QList<PurifierEntity>& entities, bool json) {
    if (json) {
        QJsonArray array;
        for (const PurifierEntity& entity : entities) {
            array.append(QJsonObject{{QStringLiteral("id"), entity.id},
                                     {QStringLiteral("name"), entity.name}});
        }
        // In JSON the whole list is one line, even when it is empty ("[]").
        return {QJsonDocument(array).toJson(QJsonDocument::Compact)};
    }
    QList<QByteArray> lines;
    for (const PurifierEntity& entity : entities) {
        // The id and the name are cleaned separately, so neither can hold a tab that would be
        // mistaken for the separator.
        lines.append((plain(entity.id) + QLatin1Char('\t') + plain(entity.name)).toUtf8());
    }
    return lines;
}

bool ControlsOutput::writeLine(int fd, const QByteArray& line) {
    // The line feed is joined before the write, so text and line feed go to writeFully together
    // and cannot come out apart.
    return writeFully(fd, line + '\n');
}

} // namespace nimbral
