// Time from submit to the confirmed reply, next to the time one message of the purifier takes
// from its publish through mosquitto into the session: a confirmed change is a command out and
// the purifier's answer back, so two such hops are its floor. The event loop runs until the
// callback quits it, so nothing polls.
#include "tests/bench/figure.h"
#include "tests/core/device_session_peer_fixture.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

namespace nimbral {
namespace {

using namespace session_fixture;

TEST_F(DeviceSessionPeerTest, ConfirmationTimeBench) {
    ASSERT_TRUE(goLive());
    std::vector<double> confirm;
    std::vector<double> hop;
    for (int i = 0; i < 20; ++i) {
        QEventLoop loop;
        QTimer::singleShot(20000, &loop, [&loop] { loop.exit(1); });
        QElapsedTimer timer;
        timer.start();
        std::optional<ControlReply> reply;
        session->submit(power(i % 2 == 0), [&](const ControlReply& answer) {
            reply = answer;
            loop.quit();
        });
        ASSERT_EQ(loop.exec(), 0);
        ASSERT_TRUE(reply && !reply->error);
        confirm.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);

        const QString marker = QString::number(i);
        QEventLoop hopLoop;
        QTimer::singleShot(20000, &hopLoop, [&hopLoop] { hopLoop.exit(1); });
        session->changed = [this, &hopLoop, marker] {
            if (session->snapshot().state.value(QStringLiteral("mark")) == marker) {
                hopLoop.quit();
            }
        };
        timer.restart();
        ASSERT_TRUE(purifier->publishStatus(QJsonObject{
            {QStringLiteral("msg"), QStringLiteral("STATE-CHANGE")},
            {QStringLiteral("product-state"), QJsonObject{{QStringLiteral("mark"), marker}}}}));
        ASSERT_EQ(hopLoop.exec(), 0);
        hop.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
        session->changed = [] {
        };
    }
    const double hopMs = bench::median(hop);
    bench::figure(QStringLiteral("device session: submit to confirmed reply (median of 20)"),
                  bench::median(confirm), 2 * hopMs, "ms",
                  QStringLiteral("two purifier messages through mosquitto, %1 each")
                      .arg(bench::amount(hopMs, "ms")));
}

} // namespace
} // namespace nimbral
