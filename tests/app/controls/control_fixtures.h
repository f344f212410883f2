#pragma once

#include "app/coordinator/model/dashboard_model.h"
#include "core/model/control_request.h"
#include "core/model/device_snapshot.h"
#include "tests/support/fake_clock.h"

#include <QMap>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace nimbral::test {

// One call of the model's `send` closure.
struct SentAction {
    QString action;
    std::optional<bool> enabled;
    std::optional<std::int64_t> speed;
    friend bool operator==(const SentAction&, const SentAction&) = default;
};

// A model whose closures record their calls instead of acting, with a purifier selected
// whose state the test writes. The fake clock makes "fresh" and "stale" exact.
class ControlsModelFixture {
public:
    ControlsModelFixture() {
        model.loading = false;
        model.devices = QList<DeviceEntry>{{QStringLiteral("NK6-EU-A"), QStringLiteral("Study")},
                                           {QStringLiteral("NK6-EU-B"), QStringLiteral("Bedroom")}};
        model.selected = QStringLiteral("NK6-EU-A");
        model.send = [this](const QString& action, std::optional<bool> enabled,
                            std::optional<std::int64_t> speed) {
            sent.push_back({action, enabled, speed});
        };
        model.submit = [this](const ControlRequest& request) {
            submitted.push_back(request);
        };
    }

    // A connected purifier of the selected serial that reported `state` `age` seconds ago
    // (more than 90 makes it stale).
    DeviceSnapshot snapshot(QMap<QString, QString> state, double age = 5.0) const {
        DeviceSnapshot result(model.selected(), QStringLiteral("Study"));
        result.connected = true;
        result.status = QStringLiteral("Connected");
        result.state = std::move(state);
        result.stateAt = fake.clock.wallNow() - age;
        return result;
    }
    void report(QMap<QString, QString> state, double age = 5.0) {
        model.snapshot = snapshot(std::move(state), age);
    }

    InstalledFakeClock fake;
    DashboardModel model;
    std::vector<SentAction> sent;
    std::vector<ControlRequest> submitted;
};

} // namespace nimbral::test
