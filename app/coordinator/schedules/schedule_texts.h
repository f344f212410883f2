#pragma once

#include <QString>

namespace nimbral::schedule_texts {

// The schedules' sentences: the outcome line of a schedule's last run and the notice of a
// list that could not be saved.
inline QString schedulesNotSaved() {
    return QStringLiteral("Schedules could not be saved. No schedule changes were applied.");
}
inline QString scheduleConfirmed() {
    return QStringLiteral("Confirmed by purifier");
}
inline QString scheduleNotConfirmed() {
    return QStringLiteral("Not confirmed: purifier unavailable or request failed");
}

} // namespace nimbral::schedule_texts
