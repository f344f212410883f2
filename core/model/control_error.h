#pragma once

#include <QJsonValue>
#include <QString>

#include <optional>
#include <stdexcept>

namespace nimbral {

// The six ways a control request can fail. Coded in JSON as the case name.
enum class ControlError {
    deviceUnavailable,
    connectionFailed,
    unconfirmedChange,
    invalidInput,
    busy,
    appUnavailable,
};

QString rawValue(ControlError error);
std::optional<ControlError> controlErrorFromRawValue(const QString& text);

QJsonValue toJson(ControlError error);
// Throws JsonDecodeError for any value other than one of the six case texts.
ControlError controlErrorFromJson(const QJsonValue& value,
                                  const QString& what = QStringLiteral("error"));

// What lower layers (the bridge client, the bridge server's start) throw.
class ControlException : public std::runtime_error {
public:
    explicit ControlException(ControlError error);
    ControlError error() const { return error_; }

private:
    ControlError error_;
};

} // namespace nimbral
