#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QMap>
#include <QString>

#include <cstdint>
#include <optional>
#include <stdexcept>

namespace nimbral {

// How time points are written in JSON: the bridge and the schedule file use a number of
// seconds since 2001-01-01 UTC; tool results use ISO 8601 text.
enum class DateCoding { Seconds2001, Iso8601 };

// A JSON record that does not decode. The message names the key that failed.
class JsonDecodeError : public std::runtime_error {
public:
    explicit JsonDecodeError(const QString& message);
    QString message() const { return QString::fromUtf8(what()); }
};

// Strict field readers. "require" throws JsonDecodeError when the key is missing, null or
// of another JSON type; "optional" gives nothing for a missing or null key and throws for
// another type. Integers must be JSON numbers without fraction within the 64-bit range.
namespace json {

QString requireString(const QJsonObject& object, const char* key);
std::optional<QString> optionalString(const QJsonObject& object, const char* key);
bool requireBool(const QJsonObject& object, const char* key);
std::optional<bool> optionalBool(const QJsonObject& object, const char* key);
std::int64_t requireInt64(const QJsonObject& object, const char* key);
std::optional<std::int64_t> optionalInt64(const QJsonObject& object, const char* key);
double requireDouble(const QJsonObject& object, const char* key);
std::optional<double> optionalDouble(const QJsonObject& object, const char* key);
QJsonObject requireObject(const QJsonObject& object, const char* key);
std::optional<QJsonObject> optionalObject(const QJsonObject& object, const char* key);
QJsonArray requireArray(const QJsonObject& object, const char* key);
std::optional<QJsonArray> optionalArray(const QJsonObject& object, const char* key);

// Value-level readers, for array elements and map values; `what` names the value in the
// error message.
QString toString(const QJsonValue& value, const QString& what);
std::int64_t toInt64(const QJsonValue& value, const QString& what);
QJsonObject toObject(const QJsonValue& value, const QString& what);

// A JSON object whose every value is a string.
QMap<QString, QString> toStringMap(const QJsonValue& value, const QString& what);
QJsonObject fromStringMap(const QMap<QString, QString>& map);

// Time points in the chosen coding.
double toDate(const QJsonValue& value, DateCoding coding, const QString& what);
QJsonValue fromDate(double unixSeconds, DateCoding coding);
QMap<QString, double> toDateMap(const QJsonValue& value, DateCoding coding, const QString& what);
QJsonObject fromDateMap(const QMap<QString, double>& map, DateCoding coding);

// Parses a whole JSON document, an object or an array, and throws JsonDecodeError unless the
// text follows the JSON grammar exactly. Qt's reader alone lets through a raw control
// character or an unknown escape in a string, an unpaired surrogate escape and a number
// with a bare decimal point ("1.", ".5"); these are refused here as well.
QJsonValue parseDocument(const QByteArray& text);

// Parses a whole JSON document that must be an object, as strictly as parseDocument.
QJsonObject parseObject(const QByteArray& text);

} // namespace json
} // namespace nimbral
