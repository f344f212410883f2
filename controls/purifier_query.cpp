#include "controls/purifier_query.h"

#include "controls/controls_texts.h"

#include <utility>

namespace nimbral {

PurifierQuery::PurifierQuery() : PurifierQuery(defaultControlsBridge()) {}

PurifierQuery::PurifierQuery(ControlsBridgeCall bridge) : bridge_(std::move(bridge)) {}

QList<DeviceSnapshot> PurifierQuery::listDevices() const {
    const ControlRequest request = ControlRequest::of(ControlAction::listDevices);
    try {
        // An answer with an error carries no list, which is the same as an empty one here.
        return bridge_(request).devices.value_or(QList<DeviceSnapshot>());
    } catch (...) {
        // Pickers show what is there; why the app could not be asked does not matter here.
        return {};
    }
}

PurifierEntity PurifierQuery::entityNamed(const QString& identifier,
                                          const QList<DeviceSnapshot>& listed) {
    for (const DeviceSnapshot& snapshot : listed) {
        if (snapshot.id == identifier) {
            return {identifier, snapshot.name};
        }
    }
    return {identifier, QString::fromUtf8(controls_texts::kUnnamedPurifier)};
}

QList<PurifierEntity> PurifierQuery::entities(const QStringList& identifiers) const {
    const QList<DeviceSnapshot> listed = listDevices();
    QList<PurifierEntity> entities;
    entities.reserve(identifiers.size());
    for (const QString& identifier : identifiers) {
        entities.append(entityNamed(identifier, listed));
    }
    return entities;
}

QList<PurifierEntity> PurifierQuery::suggestedEntities() const {
    QList<PurifierEntity> entities;
    for (const DeviceSnapshot& snapshot : listDevices()) {
        entities.append({snapshot.id, snapshot.name});
    }
    return entities;
}

std::optional<PurifierEntity> PurifierQuery::defaultResult() const {
    const QList<PurifierEntity> suggested = suggestedEntities();
    if (suggested.size() != 1) {
        return std::nullopt;
    }
    return suggested.front();
}

} // namespace nimbral
