#pragma once

#include <QString>

#include <array>
#include <cstdint>
#include <optional>

namespace nimbral {

struct DeviceSnapshot;

// The oscillation editor's arithmetic. Angles are held as reported, so they may be any
// 64-bit value; every sum is taken in a wider type.
namespace oscillation {

inline constexpr std::int64_t kMinAngle = 5;
inline constexpr std::int64_t kMaxAngle = 355;
inline constexpr std::array<std::int64_t, 4> kSweepWidths = {45, 90, 180, 350};

struct Range {
    std::int64_t low = kMinAngle;
    std::int64_t high = kMaxAngle;
    friend bool operator==(const Range&, const Range&) = default;
};

// A sweep of the given width around the middle of the current range, pushed back inside
// 5 to 355 where it does not fit (integer division truncating, as the purifier's own app).
Range sweep(Range current, std::int64_t width);

// The angles to start from: the snapshot's reported "osal" and "osau" as whole numbers
// (sign, digits, leading zeros), each 5 or 355 when missing or not a whole number.
Range reported(const std::optional<DeviceSnapshot>& snapshot);

// "Sweep from <low> to <high> degrees", the dial's accessible name.
QString dialDescription(Range range);

} // namespace oscillation
} // namespace nimbral
