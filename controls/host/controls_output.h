#pragma once

#include "controls/nimbral_controls.h"
#include "controls/purifier_entity.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace nimbral {

// What nimbral-controls prints: one line per value, plain for a panel's text or a compact
// Waybar object, and the purifier list.
class ControlsOutput {
public:
    // The line of one control's value, without its line feed.
    static QByteArray valueLine(const ControlDescription& control, const PurifierValue& value,
                                bool json);
    // The lines of a purifier list: "<id>\t<name>" each, or one JSON array.
    static QList<QByteArray> listLines(const QList<PurifierEntity>& entities, bool json);

    // A name or status the app reported may hold anything; a line feed or escape sequence
    // must not break a panel's one-line text.
    static QString plain(const QString& text);

    // Writes the line and its line feed whole, unbuffered. False when the reader is gone.
    static bool writeLine(int fd, const QByteArray& line);
};

} // namespace nimbral
