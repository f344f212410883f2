// Feeds arbitrary bytes to the schedule file decoder, and runs the schedule logic on every
// list the decoder accepts.
#include "core/files/file_error.h"
#include "core/schedules/schedule_store.h"
#include "core/util/json_fields.h"

#include <cstdint>
#include <cstdlib>

using namespace nimbral;

// Only inputs the decoder accepts get past the two catches; either decode error ends the input
// quietly.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // fromRawData wraps the fuzzer's buffer without copying it, so bytes must not outlive this
    // call.
    const QByteArray bytes =
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    QList<WeeklySchedule> schedules;
    try {
        schedules = ScheduleStore::decode(bytes);
    } catch (const JsonDecodeError&) {
        return 0;
    } catch (const FileError&) {
        return 0;
    }

    // What a save would write, the next load must accept unchanged.
    const QByteArray encoded = ScheduleStore::encode(schedules);
    // Encoded output above kMaxFileBytes is not decoded again, so the round trip is only checked
    // within the file limit.
    if (encoded.size() <= ScheduleStore::kMaxFileBytes) {
        const QList<WeeklySchedule> again = ScheduleStore::decode(encoded);
        if (again.size() != schedules.size()) {
            std::abort();
        }
        // Only id, title, weekdays and request must survive the round trip; evaluatedAt and any
        // other fields are not compared.
        for (qsizetype i = 0; i < again.size(); ++i) {
            if (again[i].id != schedules[i].id || again[i].title != schedules[i].title ||
                again[i].weekdays != schedules[i].weekdays ||
                again[i].request != schedules[i].request) {
                std::abort();
            }
        }
    }

    static const Calendar calendar("Europe/Berlin");
    const double now = 1'800'000'000.0;
    for (WeeklySchedule& schedule : schedules) {
        // nextOccurrence runs only from a stored evaluation time, and its result is dropped: the
        // call is made for the sanitizers' checks.
        if (schedule.evaluatedAt) {
            schedule.nextOccurrence(*schedule.evaluatedAt, calendar);
        }
        schedule.evaluate(now, calendar);
        // The second evaluation, 15 seconds on, runs on whatever state the first one left in the
        // schedule.
        schedule.evaluate(now + 15.0, calendar);
    }
    return 0;
}
