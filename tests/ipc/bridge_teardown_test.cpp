#include "tests/support/scratch_dir.h"

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

#include <gtest/gtest.h>

namespace nimbral {
namespace {

// An asynchronous call waiting for an app that never answers when the application object
// goes: the call is broken off and its `done` runs while the application still exists,
// and the process exits at once and cleanly rather than leaving the call's thread to run
// past `main` for the bridge's time-outs. The probe's socket time-out is an hour, so it
// ends within the wait below only when the call was broken off.
TEST(BridgeTeardownPeerTest, CallsInProgressEndWithTheApplication) {
    test::ScratchDir scratch;
    QProcess probe;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), scratch.path());
    probe.setProcessEnvironment(environment);
    probe.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    probe.start(QStringLiteral(NIMBRAL_BRIDGE_TEARDOWN_PROBE), {});
    ASSERT_TRUE(probe.waitForFinished(60'000));
    const QStringList lines =
        QString::fromUtf8(probe.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    EXPECT_EQ(probe.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(probe.exitCode(), 0);
    EXPECT_EQ(lines, (QStringList{"call waits for its reply", "application going",
                                  "call ended with application, broken off", "application gone"}));
}

} // namespace
} // namespace nimbral
