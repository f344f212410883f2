// Feeds arbitrary bytes to the air history file decoder, thins what it accepts, writes it
// back and reads that again, and exports it as CSV.
#include "core/history/air_history_csv.h"
#include "core/history/air_history_store.h"
#include "core/util/json_fields.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

using namespace nimbral;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes =
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    QMap<QString, AirHistory> histories;
    try {
        histories = AirHistoryStore::decode(bytes);
    } catch (const JsonDecodeError&) {
        return 0;
    }

    // Export works on anything decoded, thinned or not.
    for (const AirHistory& history : histories) {
        AirHistoryCSV::encode(history.samples());
    }

    const double now = 1'800'000'000.0;
    for (AirHistory& history : histories) {
        history.retain(now);
        const auto& samples = history.samples();
        if (samples.size() > AirHistory::kMaximumSamples) {
            std::abort();
        }
        for (size_t i = 0; i < samples.size(); ++i) {
            const double age = now - samples[i].date();
            if (!(age >= 0.0 && age <= AirHistory::kHorizon) || samples[i].values().isEmpty() ||
                (i > 0 && samples[i - 1].date() > samples[i].date())) {
                std::abort();
            }
        }
        // Thinning what is already thinned changes nothing.
        AirHistory again = history;
        again.retain(now);
        if (!(again == history)) {
            std::abort();
        }
    }

    // What a save writes, the next load reads back: the same keys and readings, and dates
    // within the precision of milliseconds held as a double.
    const QMap<QString, AirHistory> reread =
        AirHistoryStore::decode(AirHistoryStore::encode(histories));
    if (reread.keys() != histories.keys()) {
        std::abort();
    }
    for (auto it = histories.begin(); it != histories.end(); ++it) {
        const auto& before = it.value().samples();
        const AirHistory readBack = reread.value(it.key());
        const auto& after = readBack.samples();
        if (before.size() != after.size()) {
            std::abort();
        }
        for (size_t i = 0; i < before.size(); ++i) {
            if (std::fabs(before[i].date() - after[i].date()) > 1e-6 ||
                !(before[i].values() == after[i].values())) {
                std::abort();
            }
        }
    }
    return 0;
}
