#pragma once

#include <QString>

namespace nimbral {

// One notification to post. `key` says what it is about: the purifier's serial followed by
// ":pm25", or by ":" and the filter's code ("hflr", "cflr").
struct AirAlert {
    QString key;
    QString title;
    QString body;

    friend bool operator==(const AirAlert&, const AirAlert&) = default;
};

} // namespace nimbral
