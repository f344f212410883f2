/*
 * Builds, checks and stores paired purifiers as JSON. Each device always writes its four strings
 * and writes its cloud credentials only when present. The stored list is a plain array of these
 * objects, and reading it fails as a whole when any element fails.
 */
#include "core/model/paired_device.h"

#include "core/util/json_fields.h"

#include <utility>

namespace nimbral {

PairedDevice::PairedDevice(QString serial, QString name, QString product, QString password)
    : serial(std::move(serial)), name(std::move(name)), product(std::move(product)),
      password(std::move(password)) {}

bool isSupportedProduct(const QString& product) {
    // Exact, case-sensitive match against four product texts; anything else, such as "438k", is
    // unsupported.
    return product == QLatin1String("438") || product == QLatin1String("438K") ||
           product == QLatin1String("438E") || product == QLatin1String("438M");
}

bool PairedDevice::supported() const {
    return isSupportedProduct(product);
}

QJsonObject PairedDevice::toJson() const {
    QJsonObject o{
        {QStringLiteral("serial"), serial},
        {QStringLiteral("name"), name},
        {QStringLiteral("product"), product},
        {QStringLiteral("password"), password},
    };
    if (cloud) {
        o.insert(QStringLiteral("cloud"), cloud->toJson());
    }
    return o;
}

PairedDevice PairedDevice::fromJson(const QJsonValue& value) {
    const QJsonObject o = json::toObject(value, QStringLiteral("device"));
    PairedDevice device(json::requireString(o, "serial"), json::requireString(o, "name"),
                        json::requireString(o, "product"), json::requireString(o, "password"));
    // A missing cloud object leaves cloud empty; a present one must decode through
    // CloudCredentials or the device fails.
    if (const std::optional<QJsonObject> cloud = json::optionalObject(o, "cloud")) {
        device.cloud = CloudCredentials::fromJson(*cloud);
    }
    return device;
}

QJsonArray PairedDevice::listToJson(const QList<PairedDevice>& devices) {
    QJsonArray array;
    for (const PairedDevice& device : devices) {
        array.append(device.toJson());
    }
    return array;
}

QList<PairedDevice> PairedDevice::listFromJson(const QJsonValue& value) {
    // An object or null here is an error, not an empty list; an empty array gives an empty list.
    if (!value.isArray()) {
        throw JsonDecodeError(QStringLiteral("expected an array of paired devices"));
    }
    QList<PairedDevice> devices;
    for (const QJsonValue& element : value.toArray()) {
        devices.append(fromJson(element));
    }
    return devices;
}

} // namespace nimbral
