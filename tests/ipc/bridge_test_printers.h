#pragma once

#include "core/model/control_error.h"
#include "core/model/control_reply.h"

#include <QJsonDocument>

#include <ostream>

namespace nimbral {

// Readable failure messages for the records the bridge tests compare.
inline void PrintTo(const ControlReply& reply, std::ostream* os) {
    *os << QJsonDocument(reply.toJson()).toJson(QJsonDocument::Compact).toStdString();
}

inline void PrintTo(ControlError error, std::ostream* os) {
    *os << rawValue(error).toStdString();
}

} // namespace nimbral
