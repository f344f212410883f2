#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>
#include <utility>

namespace nimbral {

// One data file that a store reads and replaces whole. Nothing is held open between calls.
//
// Failures of the file system are thrown as std::system_error with the errno value
// (std::generic_category()); the size refusal on reading is a FileError.
class StoreFile {
public:
    explicit StoreFile(QString path) : path_(std::move(path)) {}
    const QString& path() const { return path_; }

    // The whole content, or nothing when nothing exists at the path. A file whose opened
    // descriptor reports more than maxBytes bytes throws FileError(fileReadTooLarge) without
    // being read; so does anything that delivers more while it is read (a growing file, a
    // FIFO, a device), after at most maxBytes + 1 bytes.
    std::optional<QByteArray> read(std::int64_t maxBytes) const;

    // Replaces the file atomically: the bytes go to a temporary file beside it (created
    // owner-only), are flushed to disk and renamed over the file, so that a reader finds the
    // old or the new content, never a part. Missing folders are created with mode 0700 (an
    // existing one keeps its mode); the file ends with mode 0600. A failure before the
    // rename leaves the old file as it was. Where the file system allows, the temporary
    // file has no name until it is complete, so a process killed while writing leaves
    // nothing behind. A named temporary file is hidden, named after the file with a fixed
    // mark and six letters or digits (".data.json.nimbral-tmp-a1B2c3"), a form no copy a
    // person makes takes, and is held locked until it is renamed.
    void write(const QByteArray& bytes) const;

    // Removes the temporary files that writes of this file left behind when their process
    // died: the plain files of this user of exactly that form that no writer holds locked.
    // Nothing else is touched, links are not followed. Meant for the app's start.
    // Returns how many were removed; throws only when the folder cannot be listed.
    int removeStaleTemporaries() const;

    // Deletes the file if something exists at the path; no file is no error.
    void remove() const;

private:
    QString path_;
};

} // namespace nimbral
