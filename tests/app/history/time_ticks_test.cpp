#include "app/windows/common/locale_text.h"
#include "app/windows/history/time_ticks.h"
#include "tests/support/german_locale.h"

#include <QDateTime>

#include <gtest/gtest.h>

#include <clocale>
#include <ctime>
#include <functional>

namespace nimbral {
namespace {

// Runs the test in a time zone, then puts the previous one back.
class InZone {
public:
    explicit InZone(const char* zone) : previous_(qgetenv("TZ")) {
        qputenv("TZ", zone);
        tzset();
    }
    ~InZone() {
        if (previous_.isNull()) {
            qunsetenv("TZ");
        } else {
            qputenv("TZ", previous_);
        }
        tzset();
    }

private:
    QByteArray previous_;
};

QDateTime local(double seconds) {
    return QDateTime::fromSecsSinceEpoch(static_cast<qint64>(seconds));
}

// The axis marks round local times, not quarter points of the range: 2025-12-12 14:33:20
// in Berlin is the end of every range, so evenly spaced marks would fall at odd minutes.
TEST(TimeTicks, StandAtRoundLocalTimesOfEachRange) {
    InZone berlin("Europe/Berlin");
    const double end = 1'765'546'400.0; // 2025-12-12 13:33:20 UTC
    struct Case {
        const char* range;
        double hours;
        std::size_t fewest;
        std::size_t most;
        std::function<bool(const QTime&)> round;
    };
    const Case cases[] = {
        {"1 hour", 1, 4, 4,
         [](const QTime& t) {
             return t.minute() % 15 == 0;
         }},
        {"24 hours", 24, 6, 6,
         [](const QTime& t) {
             return t.minute() == 0 && t.hour() % 4 == 0;
         }},
        {"7 days", 168, 7, 7,
         [](const QTime& t) {
             return t == QTime(0, 0);
         }},
        {"30 days", 720, 4, 5,
         [](const QTime& t) {
             return t == QTime(0, 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.range);
        const double start = end - c.hours * 3600.0;
        const std::vector<double> ticks = tickTimes(start, end);
        EXPECT_GE(ticks.size(), c.fewest);
        EXPECT_LE(ticks.size(), c.most);
        double previous = start;
        for (const double at : ticks) {
            EXPECT_GT(at, previous);
            EXPECT_LE(at, end);
            EXPECT_EQ(local(at).time().second(), 0);
            EXPECT_TRUE(c.round(local(at).time())) << local(at).toString().toStdString();
            previous = at;
        }
    }
    // Thirty days are marked at the starts of the locale's weeks, seven days apart.
    const std::vector<double> weeks = tickTimes(end - 720 * 3600.0, end);
    for (std::size_t i = 1; i < weeks.size(); ++i) {
        EXPECT_EQ(local(weeks[i - 1]).date().addDays(7), local(weeks[i]).date());
    }
}

TEST(TimeTicks, LabelsUseTheLocalesTimeFormatLikeTheInspectionLine) {
    InZone berlin("Europe/Berlin");
    const double end = 1'765'546'400.0;
    const std::vector<TimeTick> day = timeTicks(end - 86'400.0, end);
    ASSERT_FALSE(day.empty());
    for (const TimeTick& tick : day) {
        EXPECT_EQ(tick.label, locale_text::shortTime(tick.at));
        // The inspection line's date and time ends with the same time text.
        EXPECT_TRUE(locale_text::mediumDateShortTime(tick.at).endsWith(tick.label))
            << tick.label.toStdString();
    }
    // The process's default locale writes times with AM and PM, as the inspection line does.
    EXPECT_TRUE(day.front().label.contains(QStringLiteral("AM")) ||
                day.front().label.contains(QStringLiteral("PM")))
        << day.front().label.toStdString();
    const std::vector<TimeTick> week = timeTicks(end - 7 * 86'400.0, end);
    ASSERT_EQ(week.size(), 7u);
    EXPECT_EQ(week.back().label, QStringLiteral("Dec 12"));
    {
        test::GermanLocale german;
        ASSERT_TRUE(german.active());
        const std::vector<TimeTick> germanDay = timeTicks(end - 86'400.0, end);
        EXPECT_EQ(germanDay.back().label, QStringLiteral("12:00"));
        EXPECT_EQ(timeTicks(end - 7 * 86'400.0, end).back().label, QStringLiteral("12. Dez."));
    }
}

TEST(TimeTicks, AcrossTheEndOfSummerTimeMarksStayOnLocalHoursAndDoNotRepeat) {
    InZone berlin("Europe/Berlin");
    // 2025-10-26: summer time ends at 03:00, which becomes 02:00 again.
    const double end = 1'761'490'800.0; // 2025-10-26 15:00 UTC, 16:00 in Berlin
    const std::vector<TimeTick> ticks = timeTicks(end - 86'400.0, end);
    QStringList labels;
    for (const TimeTick& tick : ticks) {
        EXPECT_FALSE(labels.contains(tick.label)) << tick.label.toStdString();
        labels.append(tick.label);
        EXPECT_EQ(local(tick.at).time().minute(), 0);
        EXPECT_EQ(local(tick.at).time().hour() % 4, 0);
    }
    EXPECT_FALSE(ticks.empty());
    EXPECT_TRUE(tickTimes(end, end).empty());
}

} // namespace
} // namespace nimbral
