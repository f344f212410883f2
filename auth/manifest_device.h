#pragma once

#include "auth/account_failure.h"
#include "core/model/paired_device.h"

#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>

namespace nimbral {

// One entry of the account's device list (the manifest). Every key is optional: absent or
// null leaves the field empty, unknown keys are ignored, and a value of the wrong JSON type
// makes the whole list undecodable.
struct ManifestDevice {
    std::optional<QString> name;
    std::optional<QString> serialNumber;
    // "connectedConfiguration" / "mqtt"; `hasMqtt` tells whether both objects were there.
    bool hasMqtt = false;
    std::optional<QString> localBrokerCredentials; // encrypted and base64-encoded
    std::optional<QString> mqttRootTopicLevel;     // the product type

    static ManifestDevice fromJson(const QJsonValue& value);            // throws JsonDecodeError
    static QList<ManifestDevice> listFromJson(const QJsonValue& value); // throws

    // The paired purifier this entry stands for, without cloud credentials; nothing when
    // the entry is one to pass over (no MQTT settings, an unsupported product, an unusable
    // serial, no credential); a failure when its credential does not give a password.
    AccountResult<std::optional<PairedDevice>> pairedDevice(const QByteArray& credentialKey) const;
};

// Name of a purifier whose entry has none.
inline constexpr const char* kDefaultPurifierName = "Dyson purifier";

// A serial the system can use: 1 to 255 bytes of UTF-8, and, since it becomes a level of
// the purifier's MQTT topics, free of the topic separator "/", the wildcards "+" and "#",
// control characters and white space.
bool isUsableSerial(const QString& serial);

} // namespace nimbral
