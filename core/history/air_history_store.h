#pragma once

#include "core/files/store_file.h"
#include "core/history/air_history.h"

#include <QByteArray>
#include <QMap>
#include <QString>

#include <cstdint>

namespace nimbral {

// The air histories of all paired purifiers in one file, "air-history.json", keyed by
// serial, so that the chart survives a restart. The file is read and written whole; it is
// capped at 16 MiB both ways, replaced atomically and readable by its owner only. The store
// keeps no state between calls and does not repair a file it cannot read.
//
// Errors: FileError(fileReadTooLarge) for a file over the cap, FileError(fileWriteOutOfSpace)
// for histories that encode to more, JsonDecodeError for a file that does not decode (one bad
// history fails the whole load), std::system_error for the file system's own failures.
class AirHistoryStore {
public:
    static constexpr std::int64_t kMaximumBytes = 16'777'216; // the limit itself is allowed
    static constexpr const char* kFileName = "air-history.json";

    explicit AirHistoryStore(const QString& directory);

    // The history file: the directory given at construction with kFileName appended.
    const QString& file() const { return file_.path(); }

    // Every purifier's history, each thinned as of `now`; empty when there is no file.
    QMap<QString, AirHistory> load(double now) const;
    // Writes the histories exactly as given (no thinning), creating missing folders 0700.
    void save(const QMap<QString, AirHistory>& histories) const;
    // Deletes the file; no file is no error.
    void remove() const;
    // Removes what writes killed midway left beside the file; for the app's start only.
    int removeStaleTemporaries() const { return file_.removeStaleTemporaries(); }

    // The file's JSON text, without whitespace, dates as milliseconds since 1970.
    static QByteArray encode(const QMap<QString, AirHistory>& histories);
    // Throws JsonDecodeError; samples come back as they are in the text, not thinned.
    static QMap<QString, AirHistory> decode(const QByteArray& text);

private:
    StoreFile file_;
};

} // namespace nimbral
