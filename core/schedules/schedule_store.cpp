#include "core/schedules/schedule_store.h"

#include "core/files/file_error.h"
#include "core/util/json_fields.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <set>

namespace nimbral {
namespace {

// The first reason the list may not be stored: too many schedules, an invalid one, or two
// that share an id.
bool acceptableSchedules(const QList<WeeklySchedule>& schedules) {
    if (schedules.size() > ScheduleStore::kMaxSchedules) {
        return false;
    }
    if (!std::all_of(schedules.begin(), schedules.end(),
                     [](const WeeklySchedule& schedule) { return schedule.valid(); })) {
        return false;
    }
    std::set<Uuid> ids;
    for (const WeeklySchedule& schedule : schedules) {
        if (!ids.insert(schedule.id).second) {
            return false;
        }
    }
    return true;
}

} // namespace

ScheduleStore::ScheduleStore(const QString& directory)
    : file_(QDir(directory).filePath(QStringLiteral("schedules.json"))) {}

QList<WeeklySchedule> ScheduleStore::load() const {
    const std::optional<QByteArray> bytes = file_.read(kMaxFileBytes);
    if (!bytes) {
        return {};
    }
    return decode(*bytes);
}

QList<WeeklySchedule> ScheduleStore::decode(const QByteArray& bytes) {
    const QJsonValue document = json::parseDocument(bytes);
    if (!document.isArray()) {
        throw JsonDecodeError(QStringLiteral("expected a JSON array of schedules"));
    }
    QList<WeeklySchedule> schedules;
    for (const QJsonValue& element : document.toArray()) {
        schedules.append(WeeklySchedule::fromJson(element));
    }
    if (!acceptableSchedules(schedules)) {
        throw FileError(FileErrorCode::fileReadCorruptFile);
    }
    return schedules;
}

QByteArray ScheduleStore::encode(const QList<WeeklySchedule>& schedules) {
    QJsonArray array;
    for (const WeeklySchedule& schedule : schedules) {
        array.append(schedule.toJson());
    }
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

void ScheduleStore::save(const QList<WeeklySchedule>& schedules) const {
    // Everything that load() would refuse is refused here, before anything on disk changes,
    // so that a save can never leave a file that the next start cannot read.
    if (!acceptableSchedules(schedules)) {
        throw FileError(FileErrorCode::fileWriteInvalidFileName);
    }
    const QByteArray bytes = encode(schedules);
    if (bytes.size() > kMaxFileBytes) {
        throw FileError(FileErrorCode::fileWriteInvalidFileName);
    }
    file_.write(bytes);
}

void ScheduleStore::remove() const {
    file_.remove();
}

} // namespace nimbral
