#pragma once

#include "controls/controls_bridge.h"
#include "controls/purifier_entity.h"

#include <QList>
#include <QStringList>

#include <optional>

namespace nimbral {

// Finds purifiers by asking the running app for its list. Never fails: a failed call is
// an empty list, and a purifier the app does not list keeps its identifier with a generic
// name. Nothing is cached; every answer is one new request.
class PurifierQuery {
public:
    PurifierQuery();
    explicit PurifierQuery(ControlsBridgeCall bridge);

    // One entity per identifier, in the given order, named from the app's list.
    QList<PurifierEntity> entities(const QStringList& identifiers) const;
    // Every purifier the app lists, in its order.
    QList<PurifierEntity> suggestedEntities() const;
    // The one purifier when exactly one is listed; none with zero or several.
    std::optional<PurifierEntity> defaultResult() const;

    // The entity for `identifier`: the name of the first listed snapshot with that id,
    // else the generic name.
    static PurifierEntity entityNamed(const QString& identifier,
                                      const QList<DeviceSnapshot>& listed);

private:
    QList<DeviceSnapshot> listDevices() const;

    ControlsBridgeCall bridge_;
};

} // namespace nimbral
