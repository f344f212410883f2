// How soon an announced purifier has a live session, beside its floors taken in the same run:
// avahi-browse resolving an established name by itself (the time to its resolved line), plus a
// bare session going live at the address it gives. Runs inside a network namespace of its own,
// which needs root.
#include "tests/app/discovery/discovery_fixture.h"
#include "tests/bench/figure.h"

#include <QElapsedTimer>

namespace nimbral {
namespace {

using namespace discovery_fixture;

TEST_F(DiscoveryPeerTest, AnnouncementToLiveSessionBench) {
    if (outside) {
        return;
    }
    double browseMs = 0.0;
    double bareMs = 0.0;
    {
        AvahiNamespace::Announcement* probe = net->announce("438K_FLOOR-1", 1883);
        QProcess browse;
        browse.setProcessChannelMode(QProcess::MergedChannels);
        QElapsedTimer browsing;
        browsing.start();
        browse.start(QStringLiteral("avahi-browse"), {"-rp", "_dyson_mqtt._tcp"});
        QString output;
        const bool resolved = QTest::qWaitFor(
            [&] {
                output += QString::fromLocal8Bit(browse.readAll());
                return output.contains(QStringLiteral("FLOOR-1;_dyson_mqtt._tcp;local;"));
            },
            30'000);
        browseMs = browsing.nsecsElapsed() / 1e6;
        browse.terminate();
        browse.waitForFinished(3000);
        ASSERT_TRUE(resolved) << output.toStdString();
        ASSERT_TRUE(output.contains(QStringLiteral("10.77.0.1;1883"))) << output.toStdString();
        net->withdraw(probe);

        QElapsedTimer bare;
        bare.start();
        const auto session = DeviceSession::create(
            PairedDevice(kSerial, QStringLiteral("Study"), kProduct, kCredential),
            std::make_unique<DysonConnection>(), 10.0, QStringLiteral("Local network"));
        session->connect(AvahiNamespace::kAddress);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !session->snapshot().stale(); }, 30'000));
        bareMs = bare.nsecsElapsed() / 1e6;
    }

    startManager();
    QElapsedTimer announced;
    announced.start();
    net->announce("438K_" + kSerial, 1883);
    const double publishMs = announced.nsecsElapsed() / 1e6;
    QElapsedTimer established;
    established.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return live(); }, 20'000))
        << manager->statusText().toStdString();
    bench::figure(QStringLiteral("announcement established to live session (avahi-publish "
                                 "took %1 before it)")
                      .arg(bench::amount(publishMs, "ms")),
                  established.nsecsElapsed() / 1e6, browseMs + bareMs, "ms",
                  QStringLiteral("avahi-browse -rp to its resolved line %1 + bare session live "
                                 "%2")
                      .arg(bench::amount(browseMs, "ms"), bench::amount(bareMs, "ms")));
}

} // namespace
} // namespace nimbral
