#pragma once

#include "core/history/air_history.h"
#include "core/history/air_history_store.h"

#include <QMap>
#include <QString>

#include <cstdint>
#include <optional>

namespace nimbral {

// Keeps the air histories savable once they outgrow the history file's cap. The store
// refuses a map over its cap whole, and twelve purifiers with thirty days each encode to
// more: every save would be refused and everything recorded since the last one lost. So the
// samples that retention would drop next, the oldest of all purifiers together (those of
// purifiers no longer paired first), are left out until the rest fits. Runs on the history
// worker; holds no state.
class HistoryTrim {
public:
    using Histories = QMap<QString, AirHistory>;

    // Room left below the cap by a trimming, some hours of twelve purifiers' growth: a
    // trimming encodes the histories three times, so it should not come with every sample.
    static constexpr std::int64_t kSpareBytes = AirHistoryStore::kMaximumBytes / 64;

    // A trimming that makes histories fit: every sample dated at or before `through` goes,
    // `samples` of them, and the rest encodes to `bytes`.
    struct Cut {
        double through = 0.0;
        std::int64_t samples = 0;
        std::int64_t bytes = 0;
    };

    // Saves `histories` through `store`. When they encode to more than its cap, the oldest
    // samples are dropped from them first, down to kSpareBytes below the cap, and what went
    // is logged once; `histories` then holds what was written. Throws what the store throws
    // when the save fails even so.
    static void save(const AirHistoryStore& store, Histories& histories);

    // The cut that makes `histories` encode to at most `maxBytes`, dropping as few samples as
    // the oldest-first order allows; none when they fit as they are. Sizes each sample once
    // rather than encoding again and again.
    static std::optional<Cut> fit(const Histories& histories, std::int64_t maxBytes);

    // The date through which `saved`, a copy of `sent` that save() wrote, was trimmed; none
    // when nothing was left out.
    static std::optional<double> trimmedThrough(const Histories& sent, const Histories& saved);

    // Drops every history's samples dated at or before `through`; returns how many went.
    static std::int64_t dropThrough(Histories& histories, double through);
};

} // namespace nimbral
