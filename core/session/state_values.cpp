/*
 * Turns the values of a purifier's JSON report into plain texts that stay the same for the same
 * value: integers keep every digit, other numbers get their shortest locale-independent form, and
 * lists and objects become compact JSON. Only stringifyStateValues is exported. It unwraps lists,
 * calls plainText on each value, and applies the length limit to keys and texts alike.
 */
#include "core/session/state_values.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QVariant>

#include <charconv>
#include <cmath>
#include <utility>

namespace nimbral {
namespace {

QString numberText(const QJsonValue& value) {
    const QVariant variant = value.toVariant();
    // Integers that Qt holds as 64-bit come out exactly, even above 2^53, where a double would
    // lose digits.
    if (variant.typeId() == QMetaType::LongLong) {
        return QString::number(variant.toLongLong());
    }
    const double number = value.toDouble();
    // Whole doubles below 9e15, which is under 2^53, print with no fraction or exponent, so 3.0
    // gives "3" and 1e6 gives "1000000".
    if (std::isfinite(number) && std::trunc(number) == number && std::fabs(number) < 9.0e15) {
        return QString::number(static_cast<qint64>(number));
    }
    // Shortest text that reads back to the same double, independent of the locale.
    char buffer[64];
    // A double's shortest form never needs more than 24 characters, so 64 bytes are always enough.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, number);
    return QString::fromLatin1(buffer, static_cast<qsizetype>(result.ptr - buffer));
}

QString plainText(const QJsonValue& value) {
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Double:
        return numberText(value);
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Array:
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object:
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    // Null and undefined both end up as the text "null".
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        break;
    }
    return QStringLiteral("null");
}

} // namespace

QMap<QString, QString> stringifyStateValues(const QJsonObject& object, QStringList* dropped) {
    QMap<QString, QString> values;
    for (auto it = object.begin(); it != object.end(); ++it) {
        const QJsonValue value = it.value();
        // A reported [1, 5] is kept as "5". An empty list is not unwrapped and becomes "[]". A
        // nested last element such as [[1, 2]] becomes "[1,2]".
        QString text = value.isArray() && !value.toArray().isEmpty()
                           ? plainText(value.toArray().last())
                           : plainText(value);
        // Both limits count UTF-16 units. An oversized key is still reported, cut to its first 256
        // units, so the dropped list stays bounded too.
        if (it.key().size() > kMaxStateTextLength || text.size() > kMaxStateTextLength) {
            if (dropped) {
                dropped->append(it.key().left(kMaxStateTextLength));
            }
            continue;
        }
        values.insert(it.key(), std::move(text));
    }
    return values;
}

} // namespace nimbral
