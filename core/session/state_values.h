#pragma once

#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QStringList>

namespace nimbral {

// The longest key or value text kept from a purifier's report. Real ones are a few
// characters; anything far longer is malformed, and kept it would swell every snapshot
// the app shows and sends to its companions.
inline constexpr qsizetype kMaxStateTextLength = 256;

// Turns a purifier's "product-state" or "data" object into plain texts, keeping every key
// whose key and text are at most kMaxStateTextLength characters long; the keys of the
// others are added to `dropped` when given. The purifier reports some values as a list of
// [previous, current]: a list stands for its last element. Numbers become their decimal
// text; other values their compact JSON text.
QMap<QString, QString> stringifyStateValues(const QJsonObject& object,
                                            QStringList* dropped = nullptr);

} // namespace nimbral
