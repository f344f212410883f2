#pragma once

#include "core/model/control_reply.h"
#include "core/model/control_request.h"

#include <functional>

namespace nimbral {

// The one way the controls and intents reach the running app: send one request, block
// until its reply, throw on any failure. Tests put a fake in its place.
using ControlsBridgeCall = std::function<ControlReply(const ControlRequest&)>;

// The bridge socket of the running app, with its usual time-outs.
ControlsBridgeCall defaultControlsBridge();

} // namespace nimbral
