#include "app/windows/dashboard/dashboard_texts.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace nimbral::dashboard_texts {

QString updateLine(bool live, double updated, double now) {
    // Whole seconds, truncated toward zero; an update slightly in the future (clock skew
    // between purifier and computer) reads as just now.
    double difference = std::trunc(now - updated);
    std::int64_t seconds = std::isfinite(difference)
                               ? static_cast<std::int64_t>(std::clamp(difference, -1e15, 1e15))
                               : 0;
    QString age = seconds < 60 ? QString::number(std::max<std::int64_t>(seconds, 0)) + u's'
                               : QString::number(seconds / 60) + QStringLiteral(" min");
    return (live ? liveReadings() : savedReadings()) + QStringLiteral(" · Updated ") + age +
           QStringLiteral(" ago");
}

} // namespace nimbral::dashboard_texts
