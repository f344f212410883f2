#include "app/windows/readings/reading_format.h"

#include <charconv>

namespace nimbral {
namespace {

int decimals(AirMetric metric) {
    switch (metric) {
    case AirMetric::pm25:
    case AirMetric::pm10:
    case AirMetric::humidity:
        return 0;
    case AirMetric::temperature:
    case AirMetric::voc:
    case AirMetric::nitrogenDioxide:
        return 1;
    case AirMetric::formaldehyde:
        return 3;
    }
    return 0;
}

// Fixed notation with the given decimals, rounded as printf rounds, never a comma.
QString fixed(double value, int precision) {
    char buffer[400]; // the longest double in fixed notation with six decimals fits
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, precision);
    return QString::fromLatin1(buffer, static_cast<qsizetype>(result.ptr - buffer));
}

} // namespace

QString formatValue(AirMetric metric, double value) {
    return fixed(value, decimals(metric));
}

QString accessibleValue(AirMetric metric, double value) {
    return fixed(value, 6) + QLatin1Char(' ') + unit(metric);
}

} // namespace nimbral
