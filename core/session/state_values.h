#pragma once

#include <QJsonObject>
#include <QMap>
#include <QString>

namespace nimbral {

// Turns a purifier's "product-state" or "data" object into plain texts, keeping every key.
// The purifier reports some values as a list of [previous, current]: a list stands for its
// last element. Numbers become their decimal text; other values their compact JSON text.
QMap<QString, QString> stringifyStateValues(const QJsonObject& object);

} // namespace nimbral
