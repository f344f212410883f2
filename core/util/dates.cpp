#include "core/util/dates.h"

#include <QDateTime>
#include <QTimeZone>

#include <algorithm>
#include <cmath>

namespace nimbral {

QString formatIso8601(double unixSeconds, int fractionDigits) {
    fractionDigits = std::clamp(fractionDigits, 0, 6);
    long long scale = 1;
    for (int i = 0; i < fractionDigits; ++i) {
        scale *= 10;
    }
    // The digits shown are cut, never rounded up: a reading taken at 10:45:59.7 happened in
    // the second 10:45:59, and rounding would date it after it was taken. Microseconds are
    // rounded first, so that a time stored as 1.001 (really 1.000999...) keeps its ".001".
    const long long micros = std::llround(unixSeconds * 1e6);
    const long long perUnit = 1'000'000 / scale;
    long long units = micros / perUnit;
    if (micros % perUnit < 0) {
        units -= 1; // towards the past for times before 1970 too
    }
    long long seconds = units / scale;
    long long fraction = units % scale;
    if (fraction < 0) {
        fraction += scale;
        seconds -= 1;
    }
    const QDateTime dateTime = QDateTime::fromSecsSinceEpoch(seconds, QTimeZone::utc());
    QString text = dateTime.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
    if (fractionDigits > 0) {
        text += QLatin1Char('.') +
                QString::number(fraction).rightJustified(fractionDigits, QLatin1Char('0'));
    }
    return text + QLatin1Char('Z');
}

std::optional<double> parseIso8601(const QString& text) {
    const QDateTime dateTime = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!dateTime.isValid() || !text.contains(QLatin1Char('T'))) {
        return std::nullopt;
    }
    return static_cast<double>(dateTime.toMSecsSinceEpoch()) / 1000.0;
}

} // namespace nimbral
