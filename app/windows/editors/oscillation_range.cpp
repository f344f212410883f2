/*
 * Holds the oscillation editor's arithmetic: centring a sweep of a given width, reading the
 * reported start and end angles from a snapshot, and wording the dial's accessible name. Reported
 * angles are never clamped here; sweep is the one function that pushes its result into 5 to 355.
 */
#include "app/windows/editors/oscillation_range.h"

#include "core/model/device_snapshot.h"
#include "core/util/numbers.h"

#include <algorithm>

namespace nimbral::oscillation {

Range sweep(Range current, std::int64_t width) {
    // low + high of two reported 64-bit angles can leave the 64-bit range.
    const __int128 middle = (static_cast<__int128>(current.low) + current.high) / 2;
    // The start is the middle minus half the width, capped so that the end stays at or below 355,
    // then raised to at least 5. From 5 to 355 with width 90, the middle 180 gives 135 to 225.
    // From 300 to 355 with width 180, the middle 327 is capped, giving 175 to 355.
    const __int128 low =
        std::max<__int128>(std::min<__int128>(middle - width / 2, kMaxAngle - width), kMinAngle);
    return Range{static_cast<std::int64_t>(low), static_cast<std::int64_t>(low + width)};
}

Range reported(const std::optional<DeviceSnapshot>& snapshot) {
    Range range;
    // Without a snapshot the defaults 5 and 355 stand.
    if (!snapshot) {
        return range;
    }
    if (auto low = snapshot->state.constFind(QStringLiteral("osal"));
        low != snapshot->state.cend()) {
        range.low = parseWholeInteger(*low).value_or(kMinAngle);
    }
    if (auto high = snapshot->state.constFind(QStringLiteral("osau"));
        high != snapshot->state.cend()) {
        range.high = parseWholeInteger(*high).value_or(kMaxAngle);
    }
    return range;
}

QString dialDescription(Range range) {
    return QStringLiteral("Sweep from %1 to %2 degrees").arg(range.low).arg(range.high);
}

} // namespace nimbral::oscillation
