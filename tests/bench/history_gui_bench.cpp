// Costs of the history pieces that run on the main thread, each next to a plain reference
// measured in the same run.
#include "app/coordinator/history/history_queue.h"
#include "app/windows/history/history_chart.h"

#include "core/history/air_history_csv.h"
#include "core/history/air_history_store.h"
#include "tests/bench/figure.h"
#include "tests/core/air_history_fixtures.h"
#include "tests/support/scratch_dir.h"

#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QSaveFile>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <future>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace nimbral {
namespace {

// A fixed time in seconds that every history, chart window and export here is built from, so each
// run works on the same data.
constexpr double kNow = 1'800'000'000.0;

// Both sides run in turn five times and the best of each is kept; the figure builds a fresh chart
// widget and renders it into an image, while the floor paints only the dots.
TEST(HistoryGuiBench, ChartOfAFullHistoryAgainstPaintingTheDotsByHand) {
    const AirHistory history = test::fullHistory(kNow);
    QList<QPointF> points;
    for (const AirSample& sample : history.samples()) {
        // The PM2.5 reading is dereferenced without a check, so each sample of the fixture history
        // must carry one.
        points.append({sample.date(), *sample.values().value(AirMetric::pm25)});
    }
    const QSize size(720, HistoryChart::kHeight);
    const bench::Sides sides = bench::alternate(
        5,
        [&] {
            HistoryChart view;
            view.resize(size);
            // The chart's window is the one day ending at kNow, the same range the hand-painted
            // floor maps onto the image width.
            view.setPoints(points, kNow - 86'400.0, kNow, QStringLiteral("PM2.5"),
                           QStringLiteral("µg/m³"));
            QImage image(size, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            QPainter painter(&image);
            view.render(&painter);
        },
        [&] {
            QImage image(size, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor(31, 135, 125));
            for (const QPointF& p : points) {
                // A sample at kNow - 43200 lies halfway through the day and lands at x = 360 of
                // 720; y takes 0 to the bottom edge and 40 to the top.
                const double x = (p.x() - (kNow - 86'400.0)) / 86'400.0 * size.width();
                const double y = size.height() - p.y() / 40.0 * size.height();
                painter.drawEllipse(QPointF(x, y), 3.0, 3.0);
            }
        });
    bench::figure(QStringLiteral("history chart of %1 points, built and painted (best of 5)")
                      .arg(points.size()),
                  bench::best(sides.figure), bench::best(sides.floor), "ms",
                  QStringLiteral("the same dots painted by hand"));
}

TEST(HistoryGuiBench, MainThreadStallWhileThreeFullHistoriesSave) {
    test::ScratchDir scratch;
    AirHistoryStore store(scratch.path());
    const AirHistory full = test::fullHistory(kNow);
    HistoryQueue::Histories histories;
    for (const char* serial : {"NK6-EU-AAA0001A", "NK6-EU-AAA0002B", "NK6-EU-AAA0003C"}) {
        histories.insert(QString::fromLatin1(serial), full);
    }
    // The save goes on only once the main loop has turned a few times after queuing it: a
    // save run on the main thread would keep the loop from turning and wait in vain.
    std::promise<void> turned;
    const std::shared_future<void> mainLoopTurned = turned.get_future().share();
    bool loopTurnedDuringSave = false;
    double workerMs = 0.0;
    // The save callback runs the store's save only after waiting up to 30 s for the main loop to
    // turn; if the wait runs out, loopTurnedDuringSave stays false and the test fails below.
    HistoryQueue queue(
        [&](const HistoryQueue::Histories& h) {
            loopTurnedDuringSave =
                mainLoopTurned.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
            QElapsedTimer timer;
            timer.start();
            store.save(h);
            workerMs = timer.nsecsElapsed() / 1e6;
        },
        [&] { store.remove(); });

    // The probe: a 1 ms timer on the main loop, and the longest gap between its firings.
    QElapsedTimer clock;
    clock.start();
    // Measured from the timer's start, so the first gap also includes the time taken to start the
    // probe.
    qint64 last = clock.nsecsElapsed();
    qint64 longest = 0;
    int turnsSinceSave = -1; // counted once the save is queued
    QTimer probe;
    probe.setInterval(1);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        longest = std::max(longest, now - last);
        last = now;
        // Counting starts at 0 once the save is queued, and the fifth firing after that releases
        // the worker; the counter then passes 5 and never equals it again, so set_value runs just
        // once, which matters because a second call would throw.
        if (turnsSinceSave >= 0 && ++turnsSinceSave == 5) {
            turned.set_value();
        }
    });
    probe.start();
    // 200 ms with nothing else queued gives the longest gap the machine alone causes, which
    // becomes the floor.
    QTest::qWait(200);
    const qint64 idle = longest; // what the loaded machine alone gives
    // Cleared so that only gaps from the save onward count towards the figure.
    longest = 0;

    bool saved = false;
    // Queued onto the main loop so that the time queue.save itself takes counts as a stall.
    QTimer::singleShot(0, [&] {
        const qint64 before = clock.nsecsElapsed();
        // saved becomes true only when the result holds a value, so a failed save leaves the wait
        // below to run out after 60 s.
        queue.save(histories, true, [&](const auto& result) { saved = result.has_value(); });
        turnsSinceSave = 0;
        longest = std::max(longest, clock.nsecsElapsed() - before);
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return saved; }, 60'000));
    probe.stop();
    ASSERT_TRUE(loopTurnedDuringSave) << "the save held the main thread up";
    bench::figure(QStringLiteral("longest main-thread stall while three full histories save "
                                 "(%1 on the worker)")
                      .arg(bench::amount(workerMs, "ms")),
                  longest / 1e6, idle / 1e6, "ms",
                  QStringLiteral("the longest gap of the idle loop before it"));
}

// The same lines as the export, written the plainest way: a date by gmtime and strftime,
// each reading by std::to_chars (the shortest text that reads back as the same double), no
// sorting.
std::string plainCsv(const std::vector<AirSample>& samples) {
    // Lines end in CRLF, starting with the export's own header.
    std::string text = AirHistoryCSV::kHeader;
    text += "\r\n";
    char field[64];
    for (const AirSample& sample : samples) {
        // Whole seconds and the fraction are split apart: a date of 1800000000.25 gives the
        // seconds text plus ".250Z", the milliseconds being truncated rather than rounded.
        const double seconds = std::floor(sample.date());
        const std::time_t whole = static_cast<std::time_t>(seconds);
        std::tm utc{};
        gmtime_r(&whole, &utc);
        // strftime returns the length without the terminating zero, which is what append needs.
        const std::size_t length = std::strftime(field, sizeof field, "%Y-%m-%dT%H:%M:%S", &utc);
        text.append(field, length);
        std::snprintf(field, sizeof field, ".%03dZ",
                      static_cast<int>((sample.date() - seconds) * 1000.0));
        text += field;
        for (AirMetric metric : kAllAirMetrics) {
            text += ',';
            if (const std::optional<double> reading = sample.values().value(metric)) {
                // to_chars returns the end of the digits; a missing reading leaves the field
                // empty, so the commas still keep every column in place.
                text.append(field, std::to_chars(field, field + sizeof field, *reading).ptr);
            }
        }
        text += "\r\n";
    }
    return text;
}

// A safe save by hand: a temporary beside the file, written, flushed to the disk and renamed
// over it.
bool plainSafeSave(const QString& path, const std::string& text) {
    const QByteArray target = QFile::encodeName(path);
    const QByteArray temporary = target + ".plain-tmp";
    // O_TRUNC lets a temporary left behind by an earlier failed run be reused; the file is created
    // readable by its owner only.
    const int fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        return false;
    }
    // A short write counts as failure, and fsync runs before the rename so the text is on the disk
    // before the name points at it.
    const bool written =
        ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) &&
        ::fsync(fd) == 0;
    // close runs first, so the descriptor is closed even when writing failed; the rename happens
    // only when both succeeded, otherwise the temporary is left in place.
    return ::close(fd) == 0 && written && ::rename(temporary.constData(), target.constData()) == 0;
}

TEST(HistoryGuiBench, ExportOfAFullHistoryAgainstAPlainEncodeAndSafeSave) {
    test::ScratchDir scratch;
    const AirHistory full = test::fullHistory(kNow);
    QByteArray bytes;
    std::size_t plainBytes = 0;
    const bench::Sides sides = bench::alternate(
        3,
        [&] {
            // The figure's side encodes the text and writes it through QSaveFile, which commits by
            // replacing the target only on commit.
            bytes = AirHistoryCSV::encode(full.samples()).toUtf8();
            QSaveFile file(scratch.file(QStringLiteral("export.csv")));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(bytes);
            ASSERT_TRUE(file.commit());
        },
        [&] {
            const std::string text = plainCsv(full.samples());
            // Kept so the figure can show the floor's byte count beside the export's, making any
            // difference in the text visible.
            plainBytes = text.size();
            ASSERT_TRUE(plainSafeSave(scratch.file(QStringLiteral("plain.csv")), text));
        });
    bench::figure(QStringLiteral("CSV export of %1 samples, %2 bytes (best of 3)")
                      .arg(full.samples().size())
                      .arg(bytes.size()),
                  bench::best(sides.figure), bench::best(sides.floor), "ms",
                  QStringLiteral("the same lines (%1 bytes) by strftime and to_chars, written to a "
                                 "temporary, fsync'd and renamed")
                      .arg(plainBytes));
}

} // namespace
} // namespace nimbral
