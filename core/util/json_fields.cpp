/*
 * Reads typed fields out of JSON objects and throws JsonDecodeError, naming the field and what was
 * expected, on any mismatch. The require functions treat a missing key and a null value alike as
 * missing. The optional functions return nothing in both cases but still throw when a present
 * value has the wrong type. Dates are read and written as seconds since 2001 or as ISO 8601 text.
 * parseDocument runs Qt's parser and then a scan that rejects forms Qt lets through: stray decimal
 * points, raw control characters in strings and malformed escapes.
 */
#include "core/util/json_fields.h"

#include "core/util/dates.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QVariant>

#include <cmath>

namespace nimbral {

// toStdString encodes UTF-8, so what() carries the message with non-ASCII key names intact.
JsonDecodeError::JsonDecodeError(const QString& message)
    : std::runtime_error(message.toStdString()) {}

namespace json {
namespace {

QString keyName(const char* key) {
    return QString::fromLatin1(key);
}

[[noreturn]] void fail(const QString& what, const char* expected) {
    // fail("speed", "a string") throws with the message "speed": expected a string, the name in
    // quotes.
    throw JsonDecodeError(QStringLiteral("\"%1\": expected %2").arg(what, QLatin1String(expected)));
}

const QJsonValue present(const QJsonObject& object, const char* key) {
    const QJsonValue value = object.value(keyName(key));
    // A field sent as null fails as missing rather than as a wrong type.
    if (value.isUndefined() || value.isNull()) {
        throw JsonDecodeError(QStringLiteral("\"%1\": missing").arg(keyName(key)));
    }
    return value;
}

bool absent(const QJsonObject& object, const char* key) {
    const QJsonValue value = object.value(keyName(key));
    return value.isUndefined() || value.isNull();
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// The four hexadecimal digits at `p`, or -1.
int hexUnit(const char* p, const char* end) {
    // Fewer than four characters left means the escape is cut short.
    if (end - p < 4) {
        return -1;
    }
    int unit = 0;
    for (int i = 0; i < 4; ++i) {
        const char c = p[i];
        // Lowercase and uppercase hex digits are both accepted.
        const int digit = isDigit(c)             ? c - '0'
                          : c >= 'a' && c <= 'f' ? c - 'a' + 10
                          : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                 : -1;
        if (digit < 0) {
            return -1;
        }
        // "00e9" gives 0, 0, 14 and then 14 * 16 + 9 = 233.
        unit = unit * 16 + digit;
    }
    return unit;
}

bool isHighSurrogate(int unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}

bool isLowSurrogate(int unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

// Looks for what the grammar forbids but Qt's reader accepts; everything else is left to
// that reader. Outside strings a decimal point can only belong to a number, where it needs
// a digit on either side.
bool freeOfLaxForms(const QByteArray& text) {
    const char* const begin = text.constData();
    const char* const end = begin + text.size();
    bool inString = false;
    for (const char* p = begin; p < end; ++p) {
        const char c = *p;
        if (!inString) {
            if (c == '"') {
                inString = true;
            } else if (c == '.' &&
                       (p == begin || !isDigit(p[-1]) || p + 1 == end || !isDigit(p[1]))) {
                return false;
            }
            continue;
        }
        // A literal tab or newline inside a string is rejected. The bytes of multibyte UTF-8 are
        // 0x80 or above and pass.
        if (static_cast<unsigned char>(c) < 0x20) {
            return false;
        }
        if (c == '"') {
            inString = false;
            continue;
        }
        if (c != '\\') {
            continue;
        }
        // A backslash that ends the text is a cut escape.
        if (++p == end) {
            return false;
        }
        switch (*p) {
        case '"':
        case '\\':
        case '/':
        case 'b':
        case 'f':
        case 'n':
        case 'r':
        case 't':
            break;
        case 'u': {
            const int unit = hexUnit(p + 1, end);
            if (unit < 0 || isLowSurrogate(unit)) {
                return false;
            }
            // p now rests on the last hex digit, and the loop's ++p steps past it.
            p += 4;
            if (isHighSurrogate(unit)) {
                if (end - p < 3 || p[1] != '\\' || p[2] != 'u' ||
                    !isLowSurrogate(hexUnit(p + 3, end))) {
                    return false;
                }
                // Skips the second escape's backslash, its u and its four digits.
                p += 6;
            }
            break;
        }
        default:
            // Any other escaped character, such as \x or \', is rejected.
            return false;
        }
    }
    return true;
}

} // namespace

QString toString(const QJsonValue& value, const QString& what) {
    if (!value.isString()) {
        fail(what, "a string");
    }
    return value.toString();
}

std::int64_t toInt64(const QJsonValue& value, const QString& what) {
    if (!value.isDouble()) {
        fail(what, "a whole number");
    }
    const QVariant variant = value.toVariant();
    // Values that Qt holds as 64-bit integers are returned exactly, even above 2^53.
    if (variant.typeId() == QMetaType::LongLong) {
        return variant.toLongLong();
    }
    // A double such as 3.0 gives 3; 3.5, infinity or NaN fail.
    const double number = value.toDouble();
    // 2^63 itself is out of range; every double below it in magnitude converts exactly.
    if (!std::isfinite(number) || std::trunc(number) != number || number < -9223372036854775808.0 ||
        number >= 9223372036854775808.0) {
        fail(what, "a whole number within the 64-bit range");
    }
    return static_cast<std::int64_t>(number);
}

QJsonObject toObject(const QJsonValue& value, const QString& what) {
    if (!value.isObject()) {
        fail(what, "an object");
    }
    return value.toObject();
}

QString requireString(const QJsonObject& object, const char* key) {
    return toString(present(object, key), keyName(key));
}

std::optional<QString> optionalString(const QJsonObject& object, const char* key) {
    if (absent(object, key)) {
        return std::nullopt;
    }
    // A present value of the wrong type still throws, so a malformed optional field is never
    // quietly skipped.
    return toString(object.value(keyName(key)), keyName(key));
}

bool requireBool(const QJsonObject& object, const char* key) {
    const QJsonValue value = present(object, key);
    if (!value.isBool()) {
        fail(keyName(key), "true or false");
    }
    return value.toBool();
}

std::optional<bool> optionalBool(const QJsonObject& object, const char* key) {
    if (absent(object, key)) {
        return std::nullopt;
    }
    return requireBool(object, key);
}

std::int64_t requireInt64(const QJsonObject& object, const char* key) {
    return toInt64(present(object, key), keyName(key));
}

std::optional<std::int64_t> optionalInt64(const QJsonObject& object, const char* key) {
    if (absent(object, key)) {
        return std::nullopt;
    }
    return requireInt64(object, key);
}

double requireDouble(const QJsonObject& object, const char* key) {
    const QJsonValue value = present(object, key);
    if (!value.isDouble()) {
        fail(keyName(key), "a number");
    }
    // Any number passes, with or without a fraction.
    return value.toDouble();
}

std::optional<double> optionalDouble(const QJsonObject& object, const char* key) {
    if (absent(object, key)) {
        return std::nullopt;
    }
    return requireDouble(object, key);
}

QJsonObject requireObject(const QJsonObject& object, const char* key) {
    return toObject(present(object, key), keyName(key));
}

std::optional<QJsonObject> optionalObject(const QJsonObject& object, const char* key) {
    if (absent(object, key)) {
        return std::nullopt;
    }
    return requireObject(object, key);
}

QJsonArray requireArray(const QJsonObject& object, const char* key) {
    const QJsonValue value = present(object, key);
    if (!value.isArray()) {
        fail(keyName(key), "an array");
    }
    return value.toArray();
}

std::optional<QJsonArray> optionalArray(const QJsonObject& object, const char* key) {
    if (absent(object, key)) {
        return std::nullopt;
    }
    return requireArray(object, key);
}

QMap<QString, QString> toStringMap(const QJsonValue& value, const QString& what) {
    const QJsonObject object = toObject(value, what);
    QMap<QString, QString> map;
    for (auto it = object.begin(); it != object.end(); ++it) {
        // Each value must be a string; errors name the full path, such as "state.fpwr".
        map.insert(it.key(), toString(it.value(), what + QLatin1Char('.') + it.key()));
    }
    return map;
}

QJsonObject fromStringMap(const QMap<QString, QString>& map) {
    QJsonObject object;
    for (auto it = map.begin(); it != map.end(); ++it) {
        object.insert(it.key(), it.value());
    }
    return object;
}

double toDate(const QJsonValue& value, DateCoding coding, const QString& what) {
    if (coding == DateCoding::Seconds2001) {
        if (!value.isDouble()) {
            fail(what, "a number of seconds");
        }
        // There is no range check: 0 gives 978307200, the start of 2001 in Unix seconds.
        return fromSeconds2001(value.toDouble());
    }
    if (!value.isString()) {
        fail(what, "an ISO 8601 date");
    }
    // parseIso8601 also rejects text without a 'T', so a bare date fails.
    const std::optional<double> date = parseIso8601(value.toString());
    if (!date) {
        fail(what, "an ISO 8601 date");
    }
    return *date;
}

QJsonValue fromDate(double unixSeconds, DateCoding coding) {
    if (coding == DateCoding::Seconds2001) {
        // Seconds since 2001 keep their fraction.
        return QJsonValue(toSeconds2001(unixSeconds));
    }
    // Written with whole seconds, cut toward the past, so 1.7 reads back as 1.0 in this coding.
    return QJsonValue(formatIso8601(unixSeconds));
}

QMap<QString, double> toDateMap(const QJsonValue& value, DateCoding coding, const QString& what) {
    const QJsonObject object = toObject(value, what);
    QMap<QString, double> map;
    for (auto it = object.begin(); it != object.end(); ++it) {
        // Each entry is read as a date, and errors name its path, such as "what.key".
        map.insert(it.key(), toDate(it.value(), coding, what + QLatin1Char('.') + it.key()));
    }
    return map;
}

QJsonObject fromDateMap(const QMap<QString, double>& map, DateCoding coding) {
    QJsonObject object;
    for (auto it = map.begin(); it != map.end(); ++it) {
        object.insert(it.key(), fromDate(it.value(), coding));
    }
    return object;
}

QJsonValue parseDocument(const QByteArray& text) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
    // Qt's parser runs first, so plain syntax errors get its own message; the scan below sees only
    // text Qt accepted.
    if (error.error != QJsonParseError::NoError) {
        throw JsonDecodeError(QStringLiteral("not JSON: %1").arg(error.errorString()));
    }
    if (!freeOfLaxForms(text)) {
        throw JsonDecodeError(QStringLiteral("not JSON: a malformed string or number"));
    }
    // Arrays come back as arrays; any other document comes back as its object.
    return document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object());
}

QJsonObject parseObject(const QByteArray& text) {
    const QJsonValue value = parseDocument(text);
    // A top-level array is rejected here.
    if (!value.isObject()) {
        throw JsonDecodeError(QStringLiteral("expected a JSON object"));
    }
    return value.toObject();
}

} // namespace json
} // namespace nimbral
