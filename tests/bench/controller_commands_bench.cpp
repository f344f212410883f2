// A change sent from the dashboard until its outcome shows, next to the same change submitted
// straight to the purifier's session: the aim is under 1 ms added. With the window shown, both
// paths pay for repainting it (the dashboard path once more, for its pending line);
// NIMBRAL_SHOW_WINDOW keeps it shown to measure that as well.
#include "tests/app/commands/controller_commands_fixture.h"
#include "tests/bench/figure.h"

#include <QElapsedTimer>

#include <algorithm>

namespace nimbral {
namespace {

using namespace commands_fixture;

class ControllerCommandsBench : public ControllerCommandsPeerTest {};

TEST_F(ControllerCommandsBench, TheDashboardPathAgainstTheSessionsOwnRoundTrip) {
    const auto session = controller->devices().session(kSerial);
    if (!qEnvironmentVariableIsSet("NIMBRAL_SHOW_WINDOW")) {
        controller->mainWindow()->hide();
    }
    const int rounds = 20;
    std::vector<qint64> direct;
    std::vector<qint64> dashboard;
    std::vector<qint64> sendCost;
    for (int i = 0; i < rounds; ++i) {
        QEventLoop loop;
        QElapsedTimer timer;
        timer.start();
        session->submit(power(i % 2 == 0, kSerial), [&](const ControlReply&) {
            direct.push_back(timer.nsecsElapsed());
            loop.quit();
        });
        loop.exec();

        QEventLoop outcomeLoop;
        const auto connection = QObject::connect(&controller->dashboard(), &DashboardModel::changed,
                                                 &outcomeLoop, [&](DashboardField field) {
                                                     if (field == DashboardField::busy &&
                                                         !controller->dashboard().busy()) {
                                                         dashboard.push_back(timer.nsecsElapsed());
                                                         outcomeLoop.quit();
                                                     }
                                                 });
        timer.restart();
        controller->send(power(i % 2 != 0));
        sendCost.push_back(timer.nsecsElapsed());
        outcomeLoop.exec();
        QObject::disconnect(connection);
        ASSERT_EQ(outcome(), QStringLiteral("success"));
    }
    std::sort(direct.begin(), direct.end());
    std::sort(dashboard.begin(), dashboard.end());
    std::sort(sendCost.begin(), sendCost.end());
    const double directMs = direct[rounds / 2] / 1e6;
    const double dashboardMs = dashboard[rounds / 2] / 1e6;
    bench::figure(QStringLiteral("dashboard command to outcome (median of %1; send() itself %2)")
                      .arg(rounds)
                      .arg(bench::amount(sendCost[rounds / 2] / 1e6, "ms")),
                  dashboardMs, directMs, "ms",
                  QStringLiteral("DeviceSession::submit to reply of the same change"),
                  QStringLiteral("at most 1 ms over the floor"));
}

} // namespace
} // namespace nimbral
