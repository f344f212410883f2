#include "app/coordinator/history/history_trim.h"

#include "app/coordinator/coordinator_log.h"
#include "core/files/file_error.h"

#include <QDateTime>

#include <algorithm>
#include <limits>
#include <vector>

namespace nimbral {

void HistoryTrim::save(const AirHistoryStore& store, Histories& histories) {
    try {
        store.save(histories);
        return;
    } catch (const FileError& error) {
        if (error.code() != FileErrorCode::fileWriteOutOfSpace) {
            throw;
        }
    }
    const std::optional<Cut> cut = fit(histories, AirHistoryStore::kMaximumBytes - kSpareBytes);
    if (!cut) { // the sizes disagree with the store's encoding: refused as the store did
        throw FileError(FileErrorCode::fileWriteOutOfSpace);
    }
    dropThrough(histories, cut->through);
    store.save(histories);
    qCWarning(lcFiles).nospace().noquote()
        << "The air history outgrew its file's cap of " << AirHistoryStore::kMaximumBytes
        << " bytes: left out its " << cut->samples << " oldest samples, dated up to "
        << QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(cut->through * 1000.0), Qt::UTC)
               .toString(Qt::ISODate)
        << ", and saved " << cut->bytes << " bytes";
}

std::optional<HistoryTrim::Cut> HistoryTrim::fit(const Histories& histories,
                                                 std::int64_t maxBytes) {
    // The encoding is its frame (braces, serials, empty sample lists) plus every sample with
    // the comma before it, less that comma for the first sample of each list.
    Histories frame;
    for (auto it = histories.cbegin(); it != histories.cend(); ++it) {
        frame.insert(it.key(), AirHistory());
    }
    std::int64_t bytes = AirHistoryStore::encode(frame).size();
    struct Sized {
        double date;
        std::int64_t bytes;
        std::size_t history;
    };
    std::vector<Sized> samples;
    std::vector<std::size_t> left; // samples kept so far, per history
    QByteArray scratch;
    for (const AirHistory& history : histories) {
        const std::size_t index = left.size();
        left.push_back(history.samples().size());
        if (!history.samples().empty()) {
            --bytes;
        }
        for (const AirSample& sample : history.samples()) {
            scratch.truncate(0);
            sample.writeJson(scratch);
            samples.push_back({sample.date(), scratch.size() + 1, index});
            bytes += scratch.size() + 1;
        }
    }
    if (bytes <= maxBytes) {
        return std::nullopt;
    }
    // Retention keeps every date finite, so dates order strictly.
    std::sort(samples.begin(), samples.end(),
              [](const Sized& a, const Sized& b) { return a.date < b.date; });
    // Samples of the same date go together: a cut is a date, whichever purifier they are of.
    Cut cut;
    for (std::size_t i = 0; i < samples.size();) {
        cut.through = samples[i].date;
        for (; i < samples.size() && samples[i].date == cut.through; ++i) {
            bytes -= samples[i].bytes;
            if (--left[samples[i].history] == 0) {
                ++bytes; // an emptied list has no first sample whose comma was counted less
            }
            ++cut.samples;
        }
        if (bytes <= maxBytes) {
            break;
        }
    }
    cut.bytes = bytes;
    return cut;
}

std::optional<double> HistoryTrim::trimmedThrough(const Histories& sent, const Histories& saved) {
    const auto count = [](const Histories& histories) {
        std::size_t samples = 0;
        for (const AirHistory& history : histories) {
            samples += history.samples().size();
        }
        return samples;
    };
    if (count(saved) == count(sent)) {
        return std::nullopt;
    }
    // Everything left out is older than everything kept.
    double oldestKept = std::numeric_limits<double>::infinity();
    for (const AirHistory& history : saved) {
        for (const AirSample& sample : history.samples()) {
            oldestKept = std::min(oldestKept, sample.date());
        }
    }
    std::optional<double> through;
    for (const AirHistory& history : sent) {
        for (const AirSample& sample : history.samples()) {
            if (sample.date() < oldestKept && (!through || sample.date() > *through)) {
                through = sample.date();
            }
        }
    }
    return through;
}

std::int64_t HistoryTrim::dropThrough(Histories& histories, double through) {
    std::int64_t dropped = 0;
    for (AirHistory& history : histories) {
        dropped += static_cast<std::int64_t>(history.dropThrough(through));
    }
    return dropped;
}

} // namespace nimbral
