#pragma once

#include "core/history/air_history.h"

#include <QByteArray>
#include <QMap>
#include <QString>

#include <optional>

namespace nimbral {

// The quick reader of the history file. A file near its 16 MiB cap holds about a million
// numbers and is read on the main thread at start-up; Qt's JSON reader takes most of a
// second over it, simdjson's strict parser a few tens of milliseconds.
//
// The quick reader never decides on its own that a file is bad, and it only accepts what the
// strict Qt-based reader (AirHistoryStore::decode's fallback) accepts with the same result.
// Whenever the two could differ it answers nothing and the caller reads the text the slow
// way, which gives the same histories or the same error as ever. Such texts are ones the app
// never writes: a parse error of any kind, a nesting deeper than the file's own shape, a
// repeated key, a fractional or exponent number that comes out as zero (Qt refuses a
// non-zero literal that underflows, "1e-400", and turns "-0.0" into 0), or a number beyond
// the 64-bit integers written without a fraction.
class AirHistoryFileReader {
public:
    static std::optional<QMap<QString, AirHistory>> read(const QByteArray& text);
};

} // namespace nimbral
