#include "app/windows/history/time_ticks.h"

#include "app/windows/common/locale_text.h"

#include <QDateTime>
#include <QSet>

#include <cmath>

namespace nimbral {
namespace {

constexpr double kQuarterHour = 900.0;
constexpr double kTwoHours = 7'200.0;
constexpr double kTwoDays = 172'800.0;
constexpr double kTenDays = 864'000.0;
constexpr int kHoursApart = 4;

QDateTime localTime(double seconds) {
    return QDateTime::fromSecsSinceEpoch(static_cast<qint64>(std::floor(seconds)));
}

} // namespace

std::vector<double> tickTimes(double start, double end) {
    std::vector<double> ticks;
    if (!(end > start)) {
        return ticks;
    }
    const double span = end - start;
    // A label centred on the axis's very end would be cut by the chart's edge.
    const double lastRoom = end - span / 20.0;
    if (span <= kTwoDays) {
        // Every zone's offset is a whole number of quarter hours, so local quarter hours are
        // the multiples of 900 s since 1970.
        for (double at = std::floor(start / kQuarterHour + 1.0) * kQuarterHour; at <= lastRoom;
             at += kQuarterHour) {
            const QTime time = localTime(at).time();
            const bool marked = span <= kTwoHours
                                    ? time.minute() % 15 == 0
                                    : time.minute() == 0 && time.hour() % kHoursApart == 0;
            if (marked) {
                ticks.push_back(at);
            }
        }
        return ticks;
    }
    const int weekStart = locale_text::firstDayOfWeek(); // 1 = Sunday
    const QDate last = localTime(end).date();
    for (QDate day = localTime(start).date(); day <= last; day = day.addDays(1)) {
        // QDate counts Monday as 1 and Sunday as 7.
        if (span > kTenDays && day.dayOfWeek() % 7 + 1 != weekStart) {
            continue;
        }
        const double at = static_cast<double>(day.startOfDay().toSecsSinceEpoch());
        if (at > start && at <= lastRoom) {
            ticks.push_back(at);
        }
    }
    return ticks;
}

std::vector<TimeTick> timeTicks(double start, double end) {
    std::vector<TimeTick> ticks;
    QSet<QString> labels;
    const bool clock = end - start <= kTwoDays;
    for (const double at : tickTimes(start, end)) {
        QString label = clock ? locale_text::shortTime(at) : locale_text::dayAndMonth(at);
        if (!labels.contains(label)) {
            labels.insert(label);
            ticks.push_back({at, std::move(label)});
        }
    }
    return ticks;
}

} // namespace nimbral
