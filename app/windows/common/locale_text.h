#pragma once

#include <QString>
#include <QStringList>

namespace nimbral::locale_text {

// Dates, numbers and weekday names in the user's locale, through ICU. The locale is the
// process's C locale of the matching category (LC_TIME for dates and day names, LC_NUMERIC
// for numbers), which the application sets from the environment, and is read on every call;
// the time zone is the system's zone as it is now, so a zone change is followed.

// The date in the medium date style and the time in the short style, in the local zone:
// "Mar 14, 2026, 7:05 AM" in English, "14.03.2026, 07:05" in German.
QString mediumDateShortTime(double unixSeconds);

// The time alone in the short style, as in mediumDateShortTime: "7:05 AM", "07:05".
QString shortTime(double unixSeconds);

// The day and the abbreviated month in the locale's order: "Mar 14", "14. März".
QString dayAndMonth(double unixSeconds);

// The first day of the locale's week, 1 = Sunday to 7 = Saturday.
int firstDayOfWeek();

// The number with 0 to 3 fraction digits, in the locale's digits and separators.
QString number(double value);

// The seven short weekday names, Sunday first, whatever day the locale starts its week on.
QStringList shortWeekdays();

} // namespace nimbral::locale_text
