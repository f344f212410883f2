// Checks that more than one fuzz target holds its decoders to.
#pragma once

#include "core/model/cloud_credentials.h"
#include "core/model/paired_device.h"

#include <QList>

#include <cstdlib>

namespace nimbral::fuzz {

inline void require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

// Whatever the credentials hold, a handshake built from them goes to an IoT data endpoint
// over wss and sets no header line that a value could break or that the handshake owns.
inline void requireSoundCloudRequest(const CloudCredentials& cloud) {
    const std::optional<WebSocketRequest> request = cloud.request();
    if (!request) {
        return;
    }
    require(request->url.startsWith(QLatin1String("wss://")));
    require(request->url.endsWith(QLatin1String(".amazonaws.com/mqtt")) ||
            request->url.endsWith(QLatin1String(".amazonaws.com.cn/mqtt")));
    require(request->headers.size() == 4);
    for (qsizetype i = 0; i < request->headers.size(); ++i) {
        const auto& [name, value] = request->headers[i];
        require(!name.isEmpty() && !hasNonVisibleASCII(name) && !value.isEmpty() &&
                !hasNonPrintableASCII(value));
        for (qsizetype j = 0; j < i; ++j) {
            require(request->headers[j].first.compare(name, Qt::CaseInsensitive) != 0);
        }
    }
}

// The pairing as stored reads back as the same purifiers.
inline void requireStoredAlike(const QList<PairedDevice>& devices) {
    require(PairedDevice::listFromJson(PairedDevice::listToJson(devices)) == devices);
}

} // namespace nimbral::fuzz
