/*
 * Wraps LocalBridgeClient::call so callers hold the default bridge as a plain function.
 */
#include "controls/controls_bridge.h"

#include "ipc/local_bridge_client.h"

namespace nimbral {

ControlsBridgeCall defaultControlsBridge() {
    return [](const ControlRequest& request) {
        return LocalBridgeClient::call(request);
    };
}

} // namespace nimbral
