/*
 * Converts ControlError to and from its case-name text and JSON, and builds the exception that
 * carries one. Both directions depend on kNames listing the names in the enum's declaration order,
 * because the enum value is used as the index.
 */
#include "core/model/control_error.h"

#include "core/util/json_fields.h"

#include <array>

namespace nimbral {
namespace {

constexpr std::array<const char*, 6> kNames = {
    "deviceUnavailable", "connectionFailed", "unconfirmedChange", "invalidInput", "busy",
    "appUnavailable",
};

} // namespace

QString rawValue(ControlError error) {
    return QString::fromLatin1(kNames[static_cast<size_t>(error)]);
}

std::optional<ControlError> controlErrorFromRawValue(const QString& text) {
    for (size_t i = 0; i < kNames.size(); ++i) {
        if (text == QLatin1String(kNames[i])) {
            // The index is the enum value, so a match at index 2 yields unconfirmedChange.
            return static_cast<ControlError>(i);
        }
    }
    return std::nullopt;
}

QJsonValue toJson(ControlError error) {
    return QJsonValue(rawValue(error));
}

ControlError controlErrorFromJson(const QJsonValue& value, const QString& what) {
    const QString text = json::toString(value, what);
    const std::optional<ControlError> error = controlErrorFromRawValue(text);
    if (!error) {
        throw JsonDecodeError(QStringLiteral("\"%1\": unknown error \"%2\"").arg(what, text));
    }
    return *error;
}

// what() returns the case name, for example "busy".
ControlException::ControlException(ControlError error)
    : std::runtime_error(rawValue(error).toStdString()), error_(error) {}

} // namespace nimbral
