#pragma once

#include "core/files/store_file.h"
#include "core/schedules/weekly_schedule.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace nimbral {

// The user's weekly schedules in "schedules.json" inside the folder its owner names: a
// compact JSON array read and replaced whole. A damaged or foreign file is refused as a
// whole, and a list that the next load would refuse is never written, so one bad schedule
// cannot replace a good file.
//
// Refusals are FileError values: fileReadTooLarge for a file of 1 MiB or more,
// fileReadCorruptFile for a file whose schedules are too many, invalid or share an id, and
// fileWriteInvalidFileName for such a list (or one that would encode to 1 MiB or more) on
// saving. Errors of the file system (std::system_error) and of decoding (JsonDecodeError)
// pass through unchanged.
class ScheduleStore {
public:
    explicit ScheduleStore(const QString& directory);

    QString file() const { return file_.path(); }

    // The schedules as stored; an empty list when there is no file.
    QList<WeeklySchedule> load() const;
    void save(const QList<WeeklySchedule>& schedules) const;
    void remove() const;
    // Removes what writes killed midway left beside the file; for the app's start only.
    int removeStaleTemporaries() const { return file_.removeStaleTemporaries(); }

    // The content checks of load() on the bytes of a file, for load() and the fuzzer.
    static QList<WeeklySchedule> decode(const QByteArray& bytes);
    static QByteArray encode(const QList<WeeklySchedule>& schedules);

    static constexpr std::int64_t kMaxFileBytes = 1048575; // a file must stay under 1 MiB
    static constexpr qsizetype kMaxSchedules = 100;

private:
    StoreFile file_;
};

} // namespace nimbral
