#pragma once

#include "core/tracking/control_invalidation.h"
#include "core/tracking/control_refresh_queue.h"

#include <QObject>
#include <QStringList>

#include <functional>
#include <memory>

namespace nimbral {

class DeviceManager;

// Keeps the desktop's quick controls in step with the purifiers: after the device
// manager's notices (gathered into one look per turn of the event loop) it finds the
// control kinds that show something different and has them reloaded, in batches that
// wait 1 s, 2 s at most. The first look reloads every kind. Main thread only.
class PanelReloads final : public QObject {
    Q_OBJECT

public:
    using Reload = std::function<void(const QStringList& kinds)>;

    // `manager` must outlive this object; `reload` runs with each batch of kinds.
    PanelReloads(const DeviceManager& manager, Reload reload, QObject* parent = nullptr);

    // Looks on the next turn of the event loop, unless a look waits already.
    void lookLater();
    // Drops a look still waiting, and reloads what is queued now.
    void stop();

private:
    void look();

    const DeviceManager& manager_;
    ControlInvalidation invalidation_;
    ControlRefreshQueue queue_;
    bool pending_ = false;
};

} // namespace nimbral
