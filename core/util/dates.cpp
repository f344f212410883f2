#include "core/util/dates.h"

#include <QDateTime>
#include <QTimeZone>

#include <cmath>

namespace nimbral {

QString formatIso8601(double unixSeconds, int fractionDigits) {
    long long scale = 1;
    for (int i = 0; i < fractionDigits; ++i) {
        scale *= 10;
    }
    // Round once at the requested precision, then split into seconds and fraction, so
    // that 0.9996 s with three digits becomes the next whole second, not ".1000".
    const long long units = std::llround(unixSeconds * static_cast<double>(scale));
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
