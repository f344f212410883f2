/*
 * Reads the devices of the account manifest from JSON and turns each usable one into a
 * PairedDevice. fromJson keeps missing fields as empty optionals and sets hasMqtt only when the
 * nested connectedConfiguration.mqtt object exists. pairedDevice then skips unsupported or
 * incomplete devices without error. It fails only when a credential that is present does not
 * decrypt or yields an empty password.
 */
#include "auth/manifest_device.h"

#include "auth/broker_credentials.h"
#include "core/util/json_fields.h"

namespace nimbral {
namespace {

constexpr qsizetype kMaxSerialBytes = 255;

} // namespace

ManifestDevice ManifestDevice::fromJson(const QJsonValue& value) {
    const QJsonObject o = json::toObject(value, QStringLiteral("device"));
    ManifestDevice device;
    device.name = json::optionalString(o, "name");
    device.serialNumber = json::optionalString(o, "serialNumber");
    if (const std::optional<QJsonObject> connected =
            json::optionalObject(o, "connectedConfiguration")) {
        if (const std::optional<QJsonObject> mqtt = json::optionalObject(*connected, "mqtt")) {
            device.hasMqtt = true;
            device.localBrokerCredentials = json::optionalString(*mqtt, "localBrokerCredentials");
            device.mqttRootTopicLevel = json::optionalString(*mqtt, "mqttRootTopicLevel");
        }
    }
    return device;
}

QList<ManifestDevice> ManifestDevice::listFromJson(const QJsonValue& value) {
    // A value that is not an array throws JsonDecodeError, which AccountClient::send turns into a
    // Decoding failure.
    if (!value.isArray()) {
        throw JsonDecodeError(QStringLiteral("expected an array of devices"));
    }
    QList<ManifestDevice> devices;
    for (const QJsonValue& element : value.toArray()) {
        devices.append(fromJson(element));
    }
    return devices;
}

// Refuses serials that are empty, longer than 255 UTF-8 bytes, or that contain an MQTT topic
// separator or wildcard ('/', '+', '#'), a control character or white space. For example, "AB/12"
// is refused.
bool isUsableSerial(const QString& serial) {
    if (serial.isEmpty() || serial.toUtf8().size() > kMaxSerialBytes) {
        return false;
    }
    for (const QChar c : serial) {
        if (c == QLatin1Char('/') || c == QLatin1Char('+') || c == QLatin1Char('#') ||
            c.category() == QChar::Other_Control || c.isSpace()) {
            return false;
        }
    }
    return true;
}

AccountResult<std::optional<PairedDevice>>
ManifestDevice::pairedDevice(const QByteArray& credentialKey) const {
    // Skipping is a successful result that holds no device, unlike a failure, which carries an
    // AccountFailure.
    const std::optional<PairedDevice> skipped;
    if (!hasMqtt || !mqttRootTopicLevel || !isSupportedProduct(*mqttRootTopicLevel)) {
        return skipped;
    }
    if (!serialNumber || !isUsableSerial(*serialNumber)) {
        return skipped;
    }
    if (!localBrokerCredentials || localBrokerCredentials->isEmpty()) {
        return skipped;
    }
    AccountResult<QString> password = decryptBrokerPassword(*localBrokerCredentials, credentialKey);
    if (!password.ok()) {
        return password.failure();
    }
    if (password.value().isEmpty()) {
        return AccountFailure::invalidCredentials(QStringLiteral("the password is empty"));
    }
    // An absent or empty name falls back to kDefaultPurifierName.
    const QString shownName =
        name && !name->isEmpty() ? *name : QString::fromLatin1(kDefaultPurifierName);
    return std::optional<PairedDevice>(
        PairedDevice(*serialNumber, shownName, *mqttRootTopicLevel, std::move(password.value())));
}

} // namespace nimbral
