#pragma once

#include "core/model/device_snapshot.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

namespace nimbral {

// Remembers what each purifier's Control Center controls show and tells which control
// kinds show something different since the previous call, so that only those are reloaded.
class ControlInvalidation {
public:
    // What one purifier's control of one kind shows.
    struct Value {
        QString id;
        QString name;
        bool available = false;
        std::optional<QString> reading;

        friend bool operator==(const Value&, const Value&) = default;
    };

    // The tracked kinds, in the order their values are built.
    static const QStringList& kinds();

    // The kinds whose values changed, in ascending order; the first call returns them all.
    // Staleness is judged on the process clock, as the controls would show it.
    QStringList changedKinds(const QList<DeviceSnapshot>& snapshots);

    // The value a snapshot's control of `kind` shows at `now`.
    static Value valueOf(const DeviceSnapshot& snapshot, const QString& kind, double now);

private:
    QMap<QString, QList<Value>> previous_;
};

} // namespace nimbral
