#pragma once

#include "core/model/cloud_credentials.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace nimbral {

// One purifier paired on this computer, with its local MQTT credential and, when it was
// paired with remote access, its cloud credentials. `password` is a secret: it is never
// logged or shown.
struct PairedDevice {
    PairedDevice(QString serial, QString name, QString product, QString password);

    QString serial; // snapshot id, MQTT user name and the middle level of its topics
    QString name;
    QString product; // product type; the first level of its MQTT topics
    QString password;
    std::optional<CloudCredentials> cloud;

    // Only the "438" family is supported.
    bool supported() const;

    QJsonObject toJson() const;
    static PairedDevice fromJson(const QJsonValue& value); // throws JsonDecodeError

    // The pairing as stored: a JSON array of paired devices.
    static QJsonArray listToJson(const QList<PairedDevice>& devices);
    static QList<PairedDevice> listFromJson(const QJsonValue& value); // throws

    friend bool operator==(const PairedDevice&, const PairedDevice&) = default;
};

bool isSupportedProduct(const QString& product);

} // namespace nimbral
