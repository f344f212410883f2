#pragma once

#include "core/model/air_metric.h"

#include <QString>

namespace nimbral {

// A reading as its tile shows it: with the metric's number of decimals (none for PM2.5, PM10
// and humidity, one for temperature, VOC and NO₂, three for formaldehyde), a point as the
// decimal separator and no grouping, whatever the user's locale.
QString formatValue(AirMetric metric, double value);

// The tile's accessible value: the reading with six decimals, a space and the unit, in the
// same locale-free form.
QString accessibleValue(AirMetric metric, double value);

} // namespace nimbral
